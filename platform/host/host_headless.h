// The headless host: no window. The console output goes to a stream (UTF-8),
// keys come from a key script, snapshots and speaker sound go to files.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/host/keyscript.h"
#include "platform/host/square_wave.h"
#include "platform/host/wav.h"
#include "platform/pc/host.h"

namespace pcx16 {

struct HeadlessOptions {
  std::vector<ScriptEvent> script;
  std::filesystem::path snapshot_at_graphics_end;  // PCX16_SNAPSHOT, empty for none
  std::filesystem::path speaker_wav;               // PCX16_SPEAKER, empty for none
};

class HeadlessHost : public Host {
 public:
  static constexpr std::int16_t kSpeakerAmplitude = 8000;

  HeadlessHost(HeadlessOptions options, std::ostream& console);
  ~HeadlessHost() override;

  void PollEvents(Machine& machine, Poll why) override;
  void ConsoleOutput(std::string_view cp437) override;
  void Speaker(Machine& machine, std::uint32_t hz) override;
  void Pause(Machine& machine, std::uint32_t ms) override;
  void GraphicsEnded(Machine& machine) override;
  void ProgramEnded(Machine& machine, int exit_code, std::string_view error_report) override;

  // The speaker's sound so far, 44.1 kHz mono 16-bit samples.
  const std::vector<std::int16_t>& samples() const { return samples_; }
  // Problems met while running (a snapshot that could not be written, ...).
  const std::vector<std::string>& problems() const { return problems_; }

 private:
  void Elapse(Machine& machine);
  void Feed(Machine& machine, Poll why);
  void PassWait(Machine& machine);
  void Idle(Machine& machine);
  void Snapshot(Machine& machine, const std::filesystem::path& file);
  void SilenceUntilNow(Machine& machine);

  HeadlessOptions options_;
  std::ostream& console_;
  std::deque<ScriptEvent> pending_;
  std::optional<std::uint32_t> last_time_;  // time of day at the last poll
  std::optional<std::uint32_t> wait_left_;  // a reached wait: hundredths still to pass
  std::optional<std::uint32_t> idle_;       // script used up: hundredths KeyWaiting found nothing
  SquareWave wave_{kSpeakerAmplitude, kWavSampleRate};
  std::optional<std::uint32_t> silence_from_;  // time of day the last tone ended
  double samples_due_ = 0;                     // exact length of the sound so far, in samples
  std::vector<std::int16_t> samples_;
  std::vector<std::string> problems_;
};

}  // namespace pcx16
