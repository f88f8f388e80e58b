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
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/capture.h"
#include "platform/host/paste.h"
#include "platform/host/sdl/host_sdl.h"
#include "platform/host/sdl/recording.h"
#include "platform/host/snapshot.h"
#include "platform/host/wav.h"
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
EM_JS(void, pcx16_web_present, (const void* rgba, int width, int height, int time_of_day), {
  Module.web.present(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height,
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

// A program that waits gives the page a frame's time at 60 Hz before it looks
// again: each turn costs the page a task, and the screen changes no faster.
constexpr int kIdleWaitMs = 16;
// Even a program that never waits lets the page paint and take keys this often.
constexpr double kYieldMs = 16;
// A blocking read outside the text mode looks at the page this often.
constexpr int kGraphicsWaitMs = 250;
// The sound follows the program's pauses exactly, and lags real time by at
// most this much (the page plays it a little later still, on the audio clock).
constexpr double kSoundSlackSeconds = 0.1;

double NowMs() { return emscripten_get_now(); }

// The keystroke of a named key (KeyboardEvent.key), or nullopt for keys the
// BIOS ignores.
std::optional<Keystroke> KeystrokeForKey(std::string_view name, int mods) {
  const bool ctrl = (mods & kModCtrl) != 0;
  const bool alt = (mods & kModAlt) != 0;
  const bool shift = (mods & kModShift) != 0;
  if (ctrl && !alt && name.size() == 1 && std::isalpha(static_cast<unsigned char>(name[0]))) {
    return KeystrokeForCtrlLetter(
        static_cast<char>(std::toupper(static_cast<unsigned char>(name[0]))));
  }
  // F1..F10: 3Bh on, 54h with Shift, 5Eh with Ctrl, 68h with Alt; F11, F12:
  // 85h, 87h, 89h, 8Bh.
  if (name.size() >= 2 && name[0] == 'F') {
    int n = 0;
    for (const char c : name.substr(1))
      n = std::isdigit(static_cast<unsigned char>(c)) ? n * 10 + (c - '0') : -1000;
    if (n >= 1 && n <= 10) {
      const int first = alt ? 0x68 : ctrl ? 0x5E : shift ? 0x54 : scan::kF1;
      return MakeKey(static_cast<std::uint8_t>(first + n - 1), 0);
    }
    if (n == 11 || n == 12) {
      const int first = alt ? 0x8B : ctrl ? 0x89 : shift ? 0x87 : scan::kF11;
      return MakeKey(static_cast<std::uint8_t>(first + n - 11), 0);
    }
  }
  struct Named {
    std::string_view name;
    Keystroke key;
  };
  static constexpr Named kNamed[] = {
      {"Enter", MakeKey(scan::kEnter, 0x0D)},    {"Backspace", MakeKey(scan::kBackspace, 0x08)},
      {"Escape", MakeKey(scan::kEsc, 0x1B)},     {"ArrowUp", MakeKey(scan::kUp, 0)},
      {"ArrowDown", MakeKey(scan::kDown, 0)},    {"ArrowLeft", MakeKey(scan::kLeft, 0)},
      {"ArrowRight", MakeKey(scan::kRight, 0)},  {"Home", MakeKey(scan::kHome, 0)},
      {"End", MakeKey(scan::kEnd, 0)},           {"PageUp", MakeKey(scan::kPageUp, 0)},
      {"PageDown", MakeKey(scan::kPageDown, 0)}, {"Insert", MakeKey(scan::kInsert, 0)},
      {"Delete", MakeKey(scan::kDelete, 0)},
  };
  if (name == "Tab") return shift ? MakeKey(scan::kTab, 0) : MakeKey(scan::kTab, 0x09);
  for (const Named& n : kNamed) {
    if (n.name == name) return n.key;
  }
  return std::nullopt;
}

class WebHost : public Host {
 public:
  explicit WebHost(const WindowOptions& options)
      : options_(options), stem_(CaptureStem(options.title)) {}

  void PollEvents(Machine& machine, Poll why) override {
    if (paste_.Feed(machine.keyboard)) return;
    if (why == Poll::kBlockingRead && machine.keyboard.Empty()) {
      // Nothing to do until a key comes, but the cursor blinks meanwhile.
      Present(machine);
      Wait(machine, BlinkWaitMs(machine));
      return;
    }
    const double now = NowMs();
    if (now - last_yield_ms_ >= kYieldMs) {
      Wait(machine, 0);
      return;
    }
    const bool idle = why == Poll::kKeyWaiting || why == Poll::kTimeOfDay;
    if (!idle || machine.time.is_virtual()) return;
    // One that read the time waits for the next timer tick, unless a tick
    // runs that it has not read.
    const bool reads_time = why == Poll::kTimeOfDay || time_read_;
    if (reads_time && tick_seen_ != machine.time.Ticks()) {
      if (why == Poll::kTimeOfDay) {
        tick_seen_ = machine.time.Ticks();
        time_read_ = true;
      }
      return;
    }
    time_read_ = why == Poll::kTimeOfDay;
    Wait(machine, reads_time
                      ? static_cast<int>((machine.time.MicrosecondsToNextTick() + 999) / 1000)
                      : kIdleWaitMs);
    if (why == Poll::kTimeOfDay) tick_seen_ = machine.time.Ticks();
  }

  void ConsoleOutput(std::string_view) override {}

  void Speaker(Machine&, std::uint32_t hz) override {
    const double at = SoundTime();
    speaker_hz_ = hz;
    last_change_ = NowMs() / 1000.0;
    pcx16_web_tone(static_cast<int>(hz), at);
    recorder_.Change(hz, at);
  }

  // The pause moves the sound's time line on by exactly its length, whatever
  // the page's timers make of the real wait.
  void Pause(Machine& machine, std::uint32_t ms) override {
    sound_at_ = SoundTime() + ms / 1000.0;
    if (machine.time.is_virtual()) return;
    const double end = NowMs() + ms;
    while (NowMs() < end)
      Wait(machine, static_cast<int>(std::ceil(std::min(end - NowMs(), kYieldMs))));
  }

  void GraphicsEnded(Machine& machine) override {
    if (options_.snapshot_at_graphics_end.empty()) return;
    std::string error;
    if (!WritePng(RenderScreen(machine.vga), options_.snapshot_at_graphics_end, &error))
      Problem(error);
  }

  void ProgramEnded(Machine& machine, int exit_code, std::string_view error_report) override {
    Present(machine);
    StopRecording();
    pcx16_web_ended(RunExitCode(exit_code), Cp437ToUtf8(error_report).c_str());
  }

  // As in the window: a snapshot or recording asked for and not written
  // turns a clean end into 2.
  int RunExitCode(int program_code) const override {
    return program_code == 0 && output_failed_ ? 2 : program_code;
  }

 private:
  // Gives the page its turn for up to ms (a key wakes the program at once),
  // then takes what happened and shows the screen.
  void Wait(Machine& machine, int ms) {
    pcx16_web_wait(ms);
    last_yield_ms_ = NowMs();
    Pump(machine);
    if (recorder_.Full(SoundTime())) StopRecording();
    Present(machine);
  }

  void Pump(Machine& machine) {
    char name[64];
    int value = 0;
    for (;;) {
      const int kind = pcx16_web_next_event(name, sizeof name, &value);
      if (kind == kNoEvent) return;
      if (kind == kText) {
        const auto ch = UnicodeToCp437(static_cast<char32_t>(value));
        if (ch && *ch >= 0x20)
          machine.keyboard.Push(KeystrokeForChar(*ch));  // a full buffer drops it
      } else if (kind == kKey) {
        if (const auto k = KeystrokeForKey(name, value)) machine.keyboard.Push(*k);
      } else if (kind == kPasted) {
        paste_.Add(static_cast<char32_t>(value));
      } else if (kind == kBreak) {
        paste_.Clear();
        machine.keyboard.CtrlBreak();
      } else if (kind == kSnapshotKey) {
        SaveSnapshot(machine);
      } else if (kind == kRecordKey) {
        if (recorder_.recording()) {
          StopRecording();
        } else {
          StartRecording();
        }
      }
    }
  }

  // Until the text mode's next blink change, in text mode; a while otherwise.
  static int BlinkWaitMs(const Machine& machine) {
    if (machine.vga.mode() != static_cast<std::uint8_t>(VideoMode::kText80x25)) {
      return kGraphicsWaitMs;
    }
    const auto now = static_cast<std::uint64_t>(NowMs());
    return static_cast<int>(NextTextBlinkChange(now) - now) + 1;
  }

  // The screen, when it differs from what the page shows.
  void Present(Machine& machine) {
    const ShownScreen shown =
        ShownAt(machine.vga, machine.bios.cursor_row(), machine.bios.cursor_column(),
                static_cast<std::uint64_t>(NowMs()));
    if (shown_ && *shown_ == shown) return;
    int width = Vga::kWidth, height = Vga::kHeight;
    if (machine.vga.mode() == static_cast<std::uint8_t>(VideoMode::kVga640x480x16)) {
      PlanarToRgba(machine.vga, rgba_);
    } else {
      const IndexedFrame frame =
          RenderScreen(machine.vga, shown.cursor_row, shown.cursor_column, shown.chars_on);
      if (frame.width <= 0 || frame.height <= 0) return;
      FrameToRgba(frame, rgba_);
      width = frame.width;
      height = frame.height;
    }
    if (rgba_.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) return;
    pcx16_web_present(rgba_.data(), width, height, static_cast<int>(machine.time.Now()));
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

  // The screen as it stands, as the headless snapshots write it.
  void SaveSnapshot(Machine& machine) {
    std::string error;
    const auto file = ClaimCaptureName(CaptureFolder(), stem_, ".png", &error);
    if (!file || !WritePng(RenderScreen(machine.vga), *file, &error, {}, Existing::kClaimed))
      return Problem(error);
    pcx16_web_note(("saved " + file->string()).c_str());
  }

  // The name is taken at once; the sound goes on the sound's time line.
  void StartRecording() {
    std::string error;
    const auto file = ClaimCaptureName(CaptureFolder(), stem_, ".wav", &error);
    if (!file) return Problem(error);
    if (!recorder_.Start(*file, speaker_hz_, SoundTime(), &error)) return Problem(error);
    pcx16_web_note(("recording " + file->string()).c_str());
  }

  void StopRecording() {
    if (!recorder_.recording()) return;
    std::string error;
    if (!recorder_.Stop(SoundTime(), &error)) return Problem(error);
    pcx16_web_note(("saved " + recorder_.file().string()).c_str());
  }

  void Problem(const std::string& text) {
    output_failed_ = true;
    std::fprintf(stderr, "%s: %s\n", options_.title.c_str(), text.c_str());
    pcx16_web_note(text.c_str());
  }

  WindowOptions options_;
  bool output_failed_ = false;  // a snapshot or recording asked for was not written
  std::string stem_;
  std::vector<std::uint32_t> rgba_;
  std::optional<ShownScreen> shown_;
  double last_yield_ms_ = 0;
  std::optional<std::uint32_t> tick_seen_;  // the timer tick the program last read
  bool time_read_ = false;  // the program read the time of day since its last idle poll
  double sound_at_ = 0;
  double last_change_ = 0;  // real time of the last speaker change, in seconds
  std::uint32_t speaker_hz_ = 0;
  SpeakerRecorder recorder_;
  PasteQueue paste_;  // pasted text the BIOS buffer had no room for yet
};

}  // namespace

std::unique_ptr<Host> OpenWindowHost(const WindowOptions& options, std::string*) {
  // The runtime's file mask starts at 777, which gives every new file no
  // permission at all; the page's drive takes the usual one, so that what a
  // program writes can be read back and downloaded.
  ::umask(022);
  return std::make_unique<WebHost>(options);
}

}  // namespace pcx16
