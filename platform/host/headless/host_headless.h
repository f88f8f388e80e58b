// The headless host: no window. The console output goes to a stream (UTF-8),
// keys come from a key script, snapshots and speaker sound go to files.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/host/keys/key_source.h"
#include "platform/host/keys/keyscript.h"
#include "platform/host/outputs/square_wave.h"
#include "platform/host/outputs/wav.h"
#include "platform/runtime/host.h"

namespace pcx16 {

struct HeadlessOptions {
  std::vector<ScriptEvent> script;                 // the keys, when keys is empty
  std::unique_ptr<KeySource> keys;                 // where the keys come from, if not script
  std::string program;                             // names the program in messages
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
  bool console_failed() const override { return console_failed_; }
  void Speaker(Machine& machine, std::uint32_t hz) override;
  void Pause(Machine& machine, std::uint32_t ms) override;
  void GraphicsEnded(Machine& machine) override;
  void ProgramEnded(Machine& machine, int exit_code, std::string_view error_report) override;

  // 2 after an error in the key script; 2 where the program ended with 0
  // and an output could not be written.
  int RunExitCode(int program_code) const override;

  // Samples of the speaker's sound written so far (44.1 kHz); none when no
  // recording was asked for.
  std::uint64_t sound_samples() const { return sound_samples_; }
  // Problems met while running (a snapshot that could not be written, ...).
  const std::vector<std::string>& problems() const { return problems_; }

 private:
  void Elapse(Machine& machine);
  void Feed(Machine& machine, Poll why);
  void PassWait(Machine& machine);
  void Idle(Machine& machine);
  void Snapshot(Machine& machine, const std::filesystem::path& file);
  void SilenceUntilNow(Machine& machine);
  void Problem(const std::string& what);
  bool ScriptEnded(Machine& machine);

  HeadlessOptions options_;
  std::ostream& console_;
  std::unique_ptr<KeySource> keys_;
  bool script_failed_ = false;
  bool console_failed_ = false;
  std::optional<std::uint32_t> last_time_;  // time of day at the last poll
  std::optional<std::uint32_t> wait_left_;  // a reached wait: hundredths still to pass
  // Hundredths passed since the last wait ended, while no key came after it.
  std::optional<std::uint32_t> since_wait_;
  // The timer tick the program read since its last look at the keyboard.
  std::optional<std::uint32_t> tick_read_;
  std::optional<std::uint32_t> idle_;  // script used up: hundredths KeyWaiting found nothing
  SquareWave wave_{kSpeakerAmplitude, kWavSampleRate};
  std::optional<std::uint32_t> silence_from_;  // time of day the last tone ended
  double samples_due_ = 0;                     // exact length of the sound so far, in samples
  std::uint64_t sound_samples_ = 0;            // written so far
  WavWriter wav_;                              // open while the speaker is recorded
  std::vector<std::string> problems_;
};

}  // namespace pcx16
