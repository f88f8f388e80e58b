// The page's host: in the web build a program runs inside a browser page and
// this host takes the window's place. The screen goes to the page's canvas,
// keys come from the page's key events, the speaker plays through the page's
// audio, and whenever the program waits the page gets its turn (an Asyncify
// sleep). The page's drive is the current folder: Ctrl+F5 snapshots and Ctrl+F6
// recordings are written there under the window host's names.
#include <emscripten.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/keys/key_map.h"
#include "platform/host/keys/paste.h"
#include "platform/host/outputs/capture.h"
#include "platform/host/outputs/wav.h"
#include "platform/host/present/rgba.h"
#include "platform/host/run/window_host.h"
#include "platform/pc/cp437.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/screen.h"
#include "platform/runtime/machine.h"

// The page's side (platform/host/web/page.js, the object Module.web).
// clang-format off
EM_JS(void, pcx16_web_wait, (int ms), {
  Asyncify.handleSleep(function(wakeUp) { Module.web.wait(ms, wakeUp); });
});
EM_JS(int, pcx16_web_next_event, (char* name, int capacity, int* value), {
  const event = Module.web.nextEvent();
  if (!event) return 0;
  stringToUTF8(event.name || "", name, capacity);
  HEAP32[value >> 2] = event.value | 0;
  return event.kind;
});
EM_JS(void, pcx16_web_present, (const void* rgba, int width, int height, int first, int end,
                                int time_of_day), {
  Module.web.present(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height, first, end,
                     time_of_day);
});
EM_JS(void, pcx16_web_tone, (int hz, double at), { Module.web.tone(hz, at); });
EM_JS(void, pcx16_web_note, (const char* text), { Module.web.note(UTF8ToString(text)); });
EM_JS(void, pcx16_web_ended, (int code, const char* report), {
  Module.web.ended(code, UTF8ToString(report));
});
// clang-format on

namespace pcx16 {
namespace {

// What the page hands over (page.js sends the same numbers).
enum EventKind {
  kNoEvent = 0,
  kText = 1,
  kKey = 2,
  kBreak = 3,
  kSnapshotKey = 4,
  kRecordKey = 5,
  kPasted = 6,  // one character of pasted text, line feed for a line end
};
constexpr int kModCtrl = 1, kModAlt = 2, kModShift = 4;
constexpr int kModRepeat = 8;  // the key is held down

// Even a program that never waits lets the page paint and take keys this often.
constexpr double kYieldMs = 16;
// A wait with nothing due: only an event ends it.
constexpr double kForever = std::numeric_limits<double>::infinity();
// A recording is looked at this often, to end it when it is full.
constexpr double kRecordingLookMs = 250;
// The longest wait with a time set (an hour).
constexpr double kLongestWaitMs = 3.6e6;
// A pause this short (a click's millisecond) is not waited for at once: the
// program runs on ahead of the clock by the pause, and the time is waited for
// at its next wait. It may run this far ahead.
constexpr double kLeadMs = 16;
// The sound follows the program's pauses exactly, and lags real time by at
// most this much (the page plays it a little later still, on the audio clock).
constexpr double kSoundSlackSeconds = 0.1;

double NowMs() { return emscripten_get_now(); }

KeyMods ModsOf(int mods) {
  return {(mods & kModCtrl) != 0, (mods & kModAlt) != 0, (mods & kModShift) != 0};
}

// The keystroke of a named key (KeyboardEvent.key), or nullopt for keys the
// BIOS ignores.
std::optional<Keystroke> KeystrokeForKey(std::string_view name, KeyMods mods) {
  if (mods.ctrl && !mods.alt && name.size() == 1 &&
      std::isalpha(static_cast<unsigned char>(name[0]))) {
    return KeystrokeForCtrlLetter(
        static_cast<char>(std::toupper(static_cast<unsigned char>(name[0]))));
  }
  if (const auto key = PageKeyNamed(name)) return KeystrokeFor(*key, mods);
  return std::nullopt;
}

class WebHost : public ShowingHost {
 public:
  explicit WebHost(const WindowOptions& options)
      : options_(options),
        captures_(options.title, [](const std::string& text) { pcx16_web_note(text.c_str()); }) {}

  void PollEvents(Machine& machine, Poll why) override {
    CatchUp(machine);
    if (paste_.Feed(machine.keyboard)) return;
    if (why == Poll::kBlockingRead && machine.keyboard.Empty()) {
      // Nothing can happen before a key comes or the screen must change.
      Present(machine);
      Wait(machine, NextFrameDue(machine));
      return;
    }
    const bool idle = why == Poll::kKeyWaiting || why == Poll::kTimeOfDay;
    if (idle && !machine.time.is_virtual()) {
      IdleUntilSomethingChanges(machine, why);
      return;
    }
    // Even a program that never waits lets the page paint and take keys.
    if (NowMs() - last_yield_ms_ >= kYieldMs) Wait(machine, 0);
  }

  void ConsoleOutput(std::string_view) override {}

  void ShowNote(const std::string& text) override { pcx16_web_note(text.c_str()); }

  void Speaker(Machine&, std::uint32_t hz) override {
    const double at = SoundTime();
    speaker_hz_ = hz;
    last_change_ = NowMs() / 1000.0;
    pcx16_web_tone(static_cast<int>(hz), at);
    captures_.SpeakerChanged(hz, at);
  }

  // The pause moves the sound's time line on by exactly its length, whatever
  // the page's timers make of the real wait.
  void Pause(Machine& machine, std::uint32_t ms) override {
    sound_at_ = SoundTime() + ms / 1000.0;
    if (machine.time.is_virtual()) return;
    const double now = NowMs();
    const double end = std::max(now, lead_until_ms_) + ms;
    if (end - now <= kLeadMs) {
      lead_until_ms_ = end;
      return;
    }
    lead_until_ms_ = 0;
    while (NowMs() < end) Wait(machine, std::min(end, NowMs() + kYieldMs));
  }

  void GraphicsEnded(Machine& machine) override {
    if (options_.snapshot_at_graphics_end.empty()) return;
    captures_.SnapshotAtGraphicsEnd(machine.vga, options_.snapshot_at_graphics_end);
  }

  void ProgramEnded(Machine& machine, int exit_code, std::string_view error_report) override {
    Present(machine);
    captures_.StopRecording(SoundTime());
    pcx16_web_ended(RunExitCode(exit_code), Cp437ToUtf8(error_report).c_str());
  }

  int RunExitCode(int program_code) const override { return captures_.RunExitCode(program_code); }

 private:
  // A program that read the time of day or found no key learns nothing new
  // until the time of day moves on (the next timer tick), a key comes or the
  // screen must change: the page sleeps until the first of them. A program
  // that has not yet seen the time now running goes on at once.
  void IdleUntilSomethingChanges(Machine& machine, Poll why) {
    const std::uint32_t tick = machine.time.Ticks();
    const bool seen = tick_seen_ && *tick_seen_ == tick;
    const bool new_time = why == Poll::kTimeOfDay && !seen;
    // The time moved on after the program read it: it may read it again.
    const bool moved_on = why == Poll::kKeyWaiting && time_read_ && tick_seen_ && !seen;
    if (new_time || moved_on) {
      if (new_time) {
        tick_seen_ = tick;
        time_read_ = true;
      }
      if (NowMs() - last_yield_ms_ >= kYieldMs) Wait(machine, 0);
      return;
    }
    Present(machine);
    double until = NextFrameDue(machine);
    // A program that only looks at the keyboard cannot see the time move on:
    // it sleeps until a key comes.
    if (why == Poll::kTimeOfDay || time_read_) {
      until = std::min(until, NowMs() + machine.time.MicrosecondsToNextTick() / 1000.0);
    }
    time_read_ = why == Poll::kTimeOfDay;
    Wait(machine, until);
    if (why == Poll::kTimeOfDay) tick_seen_ = machine.time.Ticks();
  }

  // The program is ahead of the clock by its short pauses. What it learns
  // next is the same before the end of the lead as after, but for the timer
  // tick: when one falls inside the lead, the lead is waited for first.
  void CatchUp(Machine& machine) {
    if (lead_until_ms_ == 0) return;
    const double now = NowMs();
    const double end = lead_until_ms_;
    if (now >= end || now + machine.time.MicrosecondsToNextTick() / 1000.0 > end) {
      // Over, or covered by the wait for the next tick.
      if (now >= end) lead_until_ms_ = 0;
      return;
    }
    lead_until_ms_ = 0;
    while (NowMs() < end) Wait(machine, end);
  }

  // When the page must next look without a key: the text mode's next blink
  // change, a recording's end; otherwise only a key or a pasted line wakes
  // the program (returns infinity).
  double NextFrameDue(const Machine& machine) const {
    double due = kForever;
    if (machine.vga.mode() == static_cast<std::uint8_t>(VideoMode::kText80x25)) {
      const auto now = static_cast<std::uint64_t>(NowMs());
      due = static_cast<double>(NextTextBlinkChange(now)) + 1;
    }
    if (captures_.recording()) due = std::min(due, NowMs() + kRecordingLookMs);
    return due;
  }

  // Gives the page its turn until the time until_ms (or at once: 0), or
  // until an event comes; then takes what happened and shows the screen.
  void Wait(Machine& machine, double until_ms) {
    const double left = until_ms - NowMs();
    pcx16_web_wait(until_ms == kForever
                       ? -1
                       : static_cast<int>(std::ceil(std::clamp(left, 0.0, kLongestWaitMs))));
    last_yield_ms_ = NowMs();
    Pump(machine);
    captures_.EndFullRecording(SoundTime());
    Present(machine);
  }

  void Pump(Machine& machine) {
    char name[64];
    int value = 0;
    for (;;) {
      const int kind = pcx16_web_next_event(name, sizeof name, &value);
      if (kind == kNoEvent) return;
      if (kind == kText) {
        if (const auto k = TypedKeystroke(static_cast<char32_t>(value)))
          machine.keyboard.Push(*k);  // a full buffer drops it
      } else if (kind == kKey) {
        Key(machine, name, value);
      } else if (kind == kPasted) {
        paste_.Add(static_cast<char32_t>(value));
      } else if (kind == kBreak) {
        paste_.Clear();
        machine.keyboard.CtrlBreak();
      } else if (kind == kSnapshotKey) {
        captures_.Snapshot(machine.vga);
      } else if (kind == kRecordKey) {
        ToggleRecording();
      }
    }
  }

  // A key by name: the host's own (held down, it acts once), or the
  // program's. The page keeps full screen and paste to itself.
  void Key(Machine& machine, std::string_view name, int mods) {
    const auto named = PageKeyNamed(name);
    const HostKey host_key = named ? HostKeyFor(*named, ModsOf(mods)) : HostKey::kNone;
    if (host_key == HostKey::kSnapshot || host_key == HostKey::kRecord) {
      if ((mods & kModRepeat) != 0) return;
      if (host_key == HostKey::kSnapshot) {
        captures_.Snapshot(machine.vga);
      } else {
        ToggleRecording();
      }
      return;
    }
    if (const auto k = KeystrokeForKey(name, ModsOf(mods))) machine.keyboard.Push(*k);
  }

  // The sound goes on the sound's time line; the status line says while it
  // records.
  void ToggleRecording() {
    captures_.ToggleRecording(speaker_hz_, SoundTime());
    if (captures_.recording()) pcx16_web_note(captures_.Status().c_str());
  }

  // The screen, when it differs from what the page shows: only the lines
  // that changed go to the canvas.
  void Present(Machine& machine) {
    const ShownScreen shown =
        ShownAt(machine.vga, machine.bios.cursor_row(), machine.bios.cursor_column(),
                static_cast<std::uint64_t>(NowMs()));
    if (shown_ && *shown_ == shown) return;
    const auto frame =
        screen_.Update(machine.vga, shown.cursor_row, shown.cursor_column, shown.chars_on);
    if (!frame) return;
    pcx16_web_present(frame->rgba->data(), frame->width, frame->height, frame->first_line,
                      frame->end_line, static_cast<int>(machine.time.Now()));
    shown_ = shown;
  }

  // Seconds on the sound's time line: where the program's last pause left
  // it. After a silence longer than the slack it starts again from now; a
  // tone, and the next one that follows it at once, keep their lengths and
  // their distance even when the page stalled in a pause.
  double SoundTime() {
    const double now = NowMs() / 1000.0;
    const bool quiet = speaker_hz_ == 0 && now - last_change_ > kSoundSlackSeconds;
    if (quiet && sound_at_ < now - kSoundSlackSeconds) sound_at_ = now;
    return sound_at_;
  }

  WindowOptions options_;
  ScreenRgba screen_;  // what the page shows, in RGBA
  std::optional<ShownScreen> shown_;
  double last_yield_ms_ = 0;
  double lead_until_ms_ = 0;  // the end of the program's short pauses, ahead of the clock
  std::optional<std::uint32_t> tick_seen_;  // the timer tick the program last read
  bool time_read_ = false;  // the program read the time of day since its last idle poll
  double sound_at_ = 0;
  double last_change_ = 0;  // real time of the last speaker change, in seconds
  std::uint32_t speaker_hz_ = 0;
  PasteQueue paste_;  // pasted text the BIOS buffer had no room for yet
  Captures captures_;
};

}  // namespace

std::unique_ptr<ShowingHost> OpenWindowHost(const WindowOptions& options, std::string*) {
  // The runtime's file mask starts at 777, which gives every new file no
  // permission at all; the page's drive takes the usual one, so that what a
  // program writes can be read back and downloaded.
  ::umask(022);
  return std::make_unique<WebHost>(options);
}

}  // namespace pcx16
