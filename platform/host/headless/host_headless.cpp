#include "platform/host/headless/host_headless.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iostream>
#include <thread>

#include "platform/host/outputs/snapshot.h"
#include "platform/host/outputs/wav.h"
#include "platform/host/run/end_signals.h"
#include "platform/pc/cp437.h"
#include "platform/pc/screen.h"
#include "platform/runtime/machine.h"

namespace pcx16 {
namespace {

constexpr std::uint32_t kIdleLimit = 100;  // hundredths of KeyWaiting finding nothing
constexpr double kSamplesPerMs = kWavSampleRate / 1000.0;
constexpr std::uint32_t kSamplesPerHundredth = kWavSampleRate / 100;

}  // namespace

HeadlessHost::HeadlessHost(HeadlessOptions options, std::ostream& console)
    : options_(std::move(options)),
      console_(console),
      keys_(options_.keys ? std::move(options_.keys)
                          : std::make_unique<ScriptSource>(std::move(options_.script))) {
  std::string error;
  if (!options_.speaker_wav.empty() && !wav_.Open(options_.speaker_wav, kWavSampleRate, &error))
    Problem("speaker: " + error);
}

HeadlessHost::~HeadlessHost() = default;

void HeadlessHost::PollEvents(Machine& machine, Poll why) {
  Elapse(machine);
  // A signal to end is the host's Ctrl-Break, seen where the program looks.
  if (TakeEndSignal()) machine.keyboard.CtrlBreak();
  if (why == Poll::kTimeOfDay) tick_read_ = machine.time.Ticks();
  Feed(machine, why);
  if (why == Poll::kKeyWaiting) tick_read_.reset();
}

int HeadlessHost::RunExitCode(int program_code) const {
  if (script_failed_) return 2;
  if (program_code == 0 && !problems_.empty()) return 2;
  return program_code;
}

// No event is at hand now: true when the source has ended (after its error,
// if any, is told), false when more may come.
bool HeadlessHost::ScriptEnded(Machine& machine) {
  if (!keys_->Ended()) return false;
  if (!keys_->error().empty() && !script_failed_) {
    script_failed_ = true;
    std::cerr << (options_.program.empty() ? "" : options_.program + ": ") << keys_->error()
              << std::endl;
    machine.keyboard.CtrlBreak();  // the program ends at once
  }
  return true;
}

// Counts the time of day passed since the last poll against a running wait and
// the idle time at the end of the script.
void HeadlessHost::Elapse(Machine& machine) {
  const std::uint32_t now = machine.time.Now();
  if (last_time_) {
    const std::uint32_t delta = (now + TimeSource::kDay - *last_time_) % TimeSource::kDay;
    if (wait_left_) {
      // Past a wait's end: the time beyond it counts towards a wait that follows.
      if (delta >= *wait_left_ && *wait_left_ > 0) since_wait_ = delta - *wait_left_;
      *wait_left_ -= std::min(delta, *wait_left_);
    } else if (since_wait_) {
      *since_wait_ += delta;
    }
    if (idle_) *idle_ = std::min(*idle_ + delta, TimeSource::kDay);
  }
  last_time_ = now;
}

// Keys go into the BIOS buffer as it has room; a directive is reached only when
// the keys before it have been taken and the program looks at the keyboard.
void HeadlessHost::Feed(Machine& machine, Poll why) {
  const bool looks = why != Poll::kTimeOfDay;
  for (;;) {
    if (wait_left_) {
      if (*wait_left_ == 0) {
        wait_left_.reset();
      } else if (why == Poll::kBlockingRead && machine.keyboard.Empty()) {
        PassWait(machine);
        continue;
      } else {
        if (why == Poll::kKeyWaiting) Idle(machine);
        return;
      }
    }
    const ScriptEvent* next = keys_->Front();
    if (next == nullptr) {
      if (ScriptEnded(machine)) break;
      // Keys typed as the program runs: a blocking read waits for them.
      if (why == Poll::kBlockingRead && machine.keyboard.Empty()) {
        keys_->Wait(100);
        if (TakeEndSignal()) machine.keyboard.CtrlBreak();
        continue;
      }
      if (why == Poll::kKeyWaiting) Idle(machine);
      return;
    }
    const ScriptEvent& event = *next;
    if (const auto* key = std::get_if<ScriptKey>(&event)) {
      if (!machine.keyboard.Push(key->key)) return;
      keys_->Pop();
      since_wait_.reset();
      continue;
    }
    if (!looks || !machine.keyboard.Empty()) return;
    if (const auto* wait = std::get_if<ScriptWait>(&event)) {
      // Waits one after the other add up, whatever the steps of the time.
      const std::uint32_t carried = std::min(since_wait_.value_or(0), wait->hundredths);
      wait_left_ = wait->hundredths - carried;
      if (since_wait_) *since_wait_ -= carried;
      keys_->Pop();
    } else if (const auto* snap = std::get_if<ScriptSnapshot>(&event)) {
      const std::filesystem::path file = snap->file;
      keys_->Pop();
      Snapshot(machine, file);
    } else {
      keys_->Pop();
      machine.keyboard.CtrlBreak();
      return;
    }
  }

  // The script is used up: a program still waiting for a key ends as after
  // Ctrl-Break, so that a run always ends.
  if (!machine.keyboard.Empty()) {
    idle_.reset();
    return;
  }
  if (why == Poll::kBlockingRead) {
    machine.keyboard.CtrlBreak();
  } else if (why == Poll::kKeyWaiting) {
    if (!idle_) {
      idle_ = 0;
    } else if (*idle_ >= kIdleLimit) {
      idle_.reset();
      machine.keyboard.CtrlBreak();
      return;
    }
    Idle(machine);
  }
}

// A blocking read while a wait runs: the time of day is let pass to its end.
void HeadlessHost::PassWait(Machine& machine) {
  if (machine.time.is_virtual()) {
    const std::uint32_t from = machine.time.Now();
    machine.time.Advance(*wait_left_);
    last_time_ = machine.time.Now();
    const std::uint32_t passed = (*last_time_ + TimeSource::kDay - from) % TimeSource::kDay;
    since_wait_ = passed - std::min(passed, *wait_left_);
    wait_left_ = 0;
    return;
  }
  const std::uint32_t step = std::min<std::uint32_t>(*wait_left_, 100);
  std::this_thread::sleep_for(std::chrono::milliseconds(step * 10));
  Elapse(machine);
}

// A program polling an empty keyboard under real time gives the processor
// away briefly; one that read the time since its last look, until the next
// timer tick (unless one came since it read).
void HeadlessHost::Idle(Machine& machine) {
  if (machine.time.is_virtual()) return;
  if (!tick_read_) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  } else if (*tick_read_ == machine.time.Ticks()) {
    std::this_thread::sleep_for(std::chrono::microseconds(machine.time.MicrosecondsToNextTick()));
  }
}

void HeadlessHost::ConsoleOutput(std::string_view cp437) {
  if (console_failed_) return;
  console_ << Cp437ToUtf8(cp437);
  console_.flush();
  if (!console_) {
    console_failed_ = true;
    Problem("standard output: cannot write the console output: " +
            std::string(errno != 0 ? std::strerror(errno) : "write error"));
  }
}

void HeadlessHost::Snapshot(Machine& machine, const std::filesystem::path& file) {
  std::string error;
  if (!WritePng(RenderScreen(machine.vga), file, &error)) Problem("snapshot: " + error);
}

// Told on standard error, a file name from a script escaped as the script's own
// messages are.
void HeadlessHost::Problem(const std::string& what) {
  problems_.push_back(QuoteForMessage(what, 400));
  std::cerr << problems_.back() << std::endl;
}

void HeadlessHost::SilenceUntilNow(Machine& machine) {
  if (!silence_from_ || !wav_.is_open()) return;
  const std::uint32_t gap =
      (machine.time.Now() + TimeSource::kDay - *silence_from_) % TimeSource::kDay;
  silence_from_.reset();
  const std::size_t n = static_cast<std::size_t>(gap) * kSamplesPerHundredth;
  wav_.AppendSilence(n);
  sound_samples_ += n;
  samples_due_ += static_cast<double>(n);
}

void HeadlessHost::Speaker(Machine& machine, std::uint32_t hz) {
  if (hz == wave_.hz()) return;
  if (wave_.hz() == 0) SilenceUntilNow(machine);  // the gap since the last tone
  if (hz == 0) silence_from_ = machine.time.Now();
  wave_.SetTone(hz);
}

// A tone lasts as long as the program's pauses while it is on.
void HeadlessHost::Pause(Machine& machine, std::uint32_t ms) {
  if (wave_.hz() != 0 && wav_.is_open()) {
    samples_due_ += ms * kSamplesPerMs;
    const auto due = static_cast<std::uint64_t>(std::floor(samples_due_ + 1e-9));
    for (; sound_samples_ < due; ++sound_samples_) wav_.Append(wave_.Next());
  }
  if (!machine.time.is_virtual()) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void HeadlessHost::GraphicsEnded(Machine& machine) {
  if (!options_.snapshot_at_graphics_end.empty())
    Snapshot(machine, options_.snapshot_at_graphics_end);
}

void HeadlessHost::ProgramEnded(Machine&, int, std::string_view) {
  // The run-time error report has reached the console output already.
  console_.flush();
  if (!wav_.is_open()) return;
  std::string error;
  if (!wav_.Finish(&error)) Problem("speaker: " + error);
}

}  // namespace pcx16
