// The window host: the machine's screen in the window, its keyboard from the
// window's key events, its speaker through SDL audio, and the host's own keys
// (snapshot, recording, full screen, paste). While the program waits for a key
// or the time of day, the host sleeps until something it could see changes.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/host/keys/paste.h"
#include "platform/host/outputs/capture.h"
#include "platform/host/present/rgba.h"
#include "platform/host/run/module.h"
#include "platform/host/run/window_host.h"
#include "platform/host/sdl/audio.h"
#include "platform/host/sdl/keys.h"
#include "platform/host/sdl/window.h"
#include "platform/pc/cp437.h"
#include "platform/pc/screen.h"
#include "platform/runtime/machine.h"

namespace pcx16 {
namespace {

constexpr std::uint64_t kFrameMs = 16;  // one refresh at 60 Hz
// The event queue is read this often while a program computes and only
// glances at the keyboard (a key reaches it well inside a frame).
constexpr std::uint64_t kPumpMs = 8;
// The longest sleep: a recording's end, for one, is looked at this often.
constexpr std::uint64_t kLongestWaitMs = 1000;
// A pause shorter than this (a click's millisecond) is not slept at once:
// the program runs on ahead of the clock by the pause, and the time is slept
// at its next wait. It may run this far ahead.
constexpr double kLeadSeconds = 0.016;
// How long a note stays in the window title.
constexpr std::uint64_t kNoteMs = 2000;

class WindowHost : public ShowingHost {
 public:
  explicit WindowHost(const WindowOptions& options)
      : options_(options),
        captures_(options.title, [this](const std::string& text) { Note(text); }) {
    paste_.Add(std::string_view(options.typed));
  }

  ~WindowHost() override {
    captures_.StopRecording(Seconds());
    sound_.Close();
    window_.reset();
    SDL_Quit();
  }

  bool Open(std::string* error) {
    window_ = std::make_unique<Window>();
    std::string note;
    if (!window_->Open(options_.title, options_.scale, error, &note)) return false;
    if (!note.empty()) std::fprintf(stderr, "%s: %s\n", options_.title.c_str(), note.c_str());
    SDL_StartTextInput();
    return true;
  }

  void PollEvents(Machine& machine, Poll why) override;

  void ConsoleOutput(std::string_view) override {}

  // In the title, as a capture's note (the runner has put it on stderr).
  void ShowNote(const std::string& text) override { Note(text); }

  void Speaker(Machine&, std::uint32_t hz) override {
    speaker_hz_ = hz;
    const double at = std::max(Seconds(), lead_until_);
    sound_.Set(hz, at);
    captures_.SpeakerChanged(hz, at);
  }

  void Pause(Machine& machine, std::uint32_t ms) override;
  void GraphicsEnded(Machine& machine) override;
  void ProgramEnded(Machine& machine, int exit_code, std::string_view error_report) override;
  int RunExitCode(int program_code) const override { return captures_.RunExitCode(program_code); }

 private:
  ShownScreen WhatIsShown(const Machine& machine, std::uint64_t now) const;
  std::uint64_t NextFrameDue(const Machine& machine, std::uint64_t now) const;
  void IdleUntilSomethingChanges(Machine& machine, Poll why);
  void Wait(Machine& machine, std::uint64_t until_ms);
  bool PumpEvents(Machine& machine);
  bool HandleEvent(Machine& machine, const SDL_Event& event);
  void HandleWindowEvent(const SDL_WindowEvent& event);
  bool TakeKeys(Machine& machine, const KeyInput& input);
  void Paste(Machine& machine);
  void PointAt(const Machine& machine, int x, int y);
  void DoHostKey(Machine& machine, HostKey key);
  void CatchUp(Machine& machine);
  void Note(const std::string& text);
  void UpdateTitle();
  void Present(Machine& machine);

  WindowOptions options_;
  std::unique_ptr<Window> window_;
  ScreenRgba screen_;  // what the window shows, in RGBA
  std::optional<ShownScreen> shown_;
  std::uint64_t last_present_ms_ = 0;
  std::uint64_t next_pump_ms_ = 0;
  std::uint64_t last_full_pump_ms_ = 0;
  // Drawing, a title or a clipboard request may have read events off the
  // display connection into the queues: they are read before a sleep on it.
  bool pump_needed_ = true;
  bool repaint_ = false;
  // The timer tick the program last read (real time), so that a sleep never
  // skips a tick it has not seen.
  std::optional<std::uint32_t> time_seen_;
  bool time_read_ = false;        // the program read the time of day since its last idle poll
  PasteQueue paste_;              // pasted text the BIOS buffer had no room for yet
  std::optional<Pixel> pointer_;  // the graphics pixel under the mouse
  SpeakerSound sound_;
  std::uint32_t speaker_hz_ = 0;
  // The end of the program's short pauses, where it is ahead of the clock.
  double lead_until_ = 0;
  std::string note_;
  std::uint64_t note_until_ms_ = 0;
  bool note_shown_ = false;
  Captures captures_;
};

void WindowHost::PollEvents(Machine& machine, Poll why) {
  CatchUp(machine);
  if (paste_.Feed(machine.keyboard)) return;
  if (why == Poll::kBlockingRead) {
    // Nothing can happen before the next event or frame.
    Present(machine);
    Wait(machine, NextFrameDue(machine, Milliseconds()));
    return;
  }
  if (why == Poll::kTimeOfDay || why == Poll::kKeyWaiting) {
    IdleUntilSomethingChanges(machine, why);
    return;
  }
  // The program glances at the keyboard, perhaps millions of times a
  // second: the queue is read every few milliseconds.
  if (Milliseconds() >= next_pump_ms_) {
    PumpEvents(machine);
    captures_.EndFullRecording(Seconds());
    if (note_shown_ && Milliseconds() >= note_until_ms_) UpdateTitle();
    Present(machine);
  }
}

// A program that read the time of day or found no key learns nothing new
// until the next timer tick, an event comes or a frame is due: the host
// sleeps until the first of them. It does not sleep while a tick runs that
// the program has not read.
void WindowHost::IdleUntilSomethingChanges(Machine& machine, Poll why) {
  const bool real_time = !machine.time.is_virtual();
  const bool reads_time = why == Poll::kTimeOfDay || time_read_;
  if (real_time && reads_time && time_seen_ != machine.time.Ticks()) {
    if (why == Poll::kTimeOfDay) {
      time_seen_ = machine.time.Ticks();
      time_read_ = true;
    }
    // No sleep: the program goes on at once, and is looked after as one
    // that glances at the keyboard.
    if (Milliseconds() >= next_pump_ms_) {
      PumpEvents(machine);
      Present(machine);
    }
    return;
  }
  Present(machine);
  const std::uint64_t now = Milliseconds();
  std::uint64_t until = NextFrameDue(machine, now);
  if (!real_time) {
    // The time of day moves with each poll: a moment's rest, as the
    // program would spend on a real machine.
    until = std::min(until, now + 1);
  } else if (reads_time) {
    // A program that only looks at the keyboard cannot see the time move
    // on; one that read it since its last look waits for the next tick.
    const std::uint32_t tick_us = machine.time.MicrosecondsToNextTick();
    until = std::min(until, now + (tick_us + 999) / 1000);
  }
  time_read_ = why == Poll::kTimeOfDay;
  Wait(machine, until);
  if (why == Poll::kTimeOfDay && real_time) time_seen_ = machine.time.Ticks();
}

// Sleeps until until_ms or the next event, whichever comes first; then takes
// every event that came and shows the screen if it is due. Under X11 the
// host sleeps on the display connection itself: a wake-up with nothing on
// it costs one system call, where SDL's wait would read the queue twice.
void WindowHost::Wait(Machine& machine, std::uint64_t until_ms) {
  sound_.Play();
  const std::uint64_t now = Milliseconds();
  const auto timeout =
      static_cast<int>(std::min(until_ms > now ? until_ms - now : 0, kLongestWaitMs));
  const int fd = window_->event_fd();
  if (fd >= 0 && !pump_needed_) {
    const bool ready = window_->WaitOnConnection(timeout);
    // Now and then the queue is read even so (SDL's own events: a signal's quit).
    if (ready || Milliseconds() >= last_full_pump_ms_ + kLongestWaitMs) {
      PumpEvents(machine);
    } else {
      next_pump_ms_ = Milliseconds() + kPumpMs;  // nothing came
    }
  } else {
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, timeout) != 0) HandleEvent(machine, event);
    PumpEvents(machine);
  }
  captures_.EndFullRecording(Seconds());
  if (note_shown_ && Milliseconds() >= note_until_ms_) UpdateTitle();
  Present(machine);
}

ShownScreen WindowHost::WhatIsShown(const Machine& machine, std::uint64_t now) const {
  return ShownAt(machine.vga, machine.bios.cursor_row(), machine.bios.cursor_column(), now);
}

// When the window must next change: the end of the frame interval for a
// screen that changed since it was shown, the next blink in text mode, the
// end of a note in the title.
std::uint64_t WindowHost::NextFrameDue(const Machine& machine, std::uint64_t now) const {
  std::uint64_t due = now + kLongestWaitMs;
  if (!shown_ || *shown_ != WhatIsShown(machine, now)) {
    due = std::min(due, std::max(now, last_present_ms_ + kFrameMs));
  }
  if (machine.vga.mode() == static_cast<std::uint8_t>(VideoMode::kText80x25)) {
    due = std::min(due, NextTextBlinkChange(now));
  }
  if (note_until_ms_ > now) due = std::min(due, note_until_ms_);
  return due;
}

// The window stays alive through a long pause: events are read (keys
// reach the buffer as the keyboard interrupt would put them there) and
// the screen is shown every frame.
void WindowHost::Pause(Machine& machine, std::uint32_t ms) {
  if (machine.time.is_virtual()) return;
  const double now = Seconds();
  const double pause = static_cast<double>(ms) / 1000.0;
  if (pause < kLeadSeconds && std::max(now, lead_until_) + pause - now <= kLeadSeconds) {
    lead_until_ = std::max(now, lead_until_) + pause;
    return;
  }
  sound_.Play();
  const double end = std::max(now, lead_until_) + pause;
  lead_until_ = 0;
  for (;;) {
    const double left_ms = (end - Seconds()) * 1000.0;
    if (left_ms <= 0) break;
    const auto wait = static_cast<std::uint64_t>(std::ceil(left_ms));
    SDL_Delay(static_cast<Uint32>(std::min(wait, kFrameMs)));
    if (wait > kFrameMs) {
      PumpEvents(machine);
      Present(machine);
    }
  }
}

void WindowHost::GraphicsEnded(Machine& machine) {
  if (options_.snapshot_at_graphics_end.empty()) return;
  captures_.SnapshotAtGraphicsEnd(machine.vga, options_.snapshot_at_graphics_end);
}

void WindowHost::ProgramEnded(Machine&, int, std::string_view error_report) {
  // The program ends when its last pause has passed.
  const double lead = lead_until_ - Seconds();
  if (lead > 0) std::this_thread::sleep_for(std::chrono::duration<double>(lead));
  lead_until_ = 0;
  sound_.Play();
  captures_.StopRecording(Seconds());
  // The window closes with the program; the report stays on the terminal.
  if (error_report.empty()) return;
  std::string text = Cp437ToUtf8(error_report);
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  if (text.empty() || text.back() != '\n') text.push_back('\n');
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

// The program is ahead of the clock by its short pauses. What it learns
// next is the same before the end of the lead as after, but for the timer
// tick: when one falls inside the lead, the lead is slept first.
void WindowHost::CatchUp(Machine& machine) {
  if (lead_until_ == 0) return;
  const double now = Seconds();
  if (now >= lead_until_) {
    lead_until_ = 0;
    return;
  }
  const double next_tick = now + machine.time.MicrosecondsToNextTick() * 1e-6;
  if (next_tick > lead_until_) return;  // the sleep for the tick covers the lead
  std::this_thread::sleep_for(std::chrono::duration<double>(lead_until_ - now));
  lead_until_ = 0;
}

// Reads every queued event; true when something reached the machine.
bool WindowHost::PumpEvents(Machine& machine) {
  // A program that sounds while it computes is heard as it goes.
  sound_.Play();
  bool happened = false;
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) happened = HandleEvent(machine, event) || happened;
  last_full_pump_ms_ = Milliseconds();
  next_pump_ms_ = last_full_pump_ms_ + kPumpMs;
  pump_needed_ = false;
  if (repaint_) {
    repaint_ = false;
    window_->Repaint();
    pump_needed_ = true;
  }
  return happened;
}

bool WindowHost::HandleEvent(Machine& machine, const SDL_Event& event) {
  switch (event.type) {
    case SDL_MOUSEMOTION:
      PointAt(machine, event.motion.x, event.motion.y);
      return false;
    case SDL_QUIT:
      // Closing the window stops the program as Ctrl-Break does.
      machine.keyboard.CtrlBreak();
      return true;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
        machine.keyboard.CtrlBreak();
        return true;
      }
      HandleWindowEvent(event.window);
      return false;
    case SDL_TEXTINPUT:
    case SDL_KEYDOWN:
      return TakeKeys(machine, TranslateKeyEvent(event));
    default:
      return false;
  }
}

void WindowHost::HandleWindowEvent(const SDL_WindowEvent& event) {
  switch (event.event) {
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_RESIZED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED:
      repaint_ = true;
      break;
    case SDL_WINDOWEVENT_LEAVE:
      pointer_.reset();
      UpdateTitle();
      break;
    default:
      break;
  }
}

// True when something reached the machine.
bool WindowHost::TakeKeys(Machine& machine, const KeyInput& input) {
  if (input.host_key != HostKey::kNone) {
    DoHostKey(machine, input.host_key);
    return false;
  }
  if (input.ctrl_break) {
    paste_.Clear();
    machine.keyboard.CtrlBreak();
    return true;
  }
  for (const Keystroke k : input.keys) machine.keyboard.Push(k);  // a full buffer drops it
  return !input.keys.empty();
}

// The clipboard's text typed as keystrokes, as a key script types text.
void WindowHost::Paste(Machine& machine) {
  char* text = SDL_GetClipboardText();
  pump_needed_ = true;
  if (text == nullptr) return;
  paste_.Add(std::string_view(text));
  SDL_free(text);
  paste_.Feed(machine.keyboard);
}

// In the graphics modes the title shows the display pixel under the mouse,
// in the mode's own coordinates.
void WindowHost::PointAt(const Machine& machine, int x, int y) {
  const std::uint8_t mode = machine.vga.mode();
  const bool graphics = mode == static_cast<std::uint8_t>(VideoMode::kVga640x480x16) ||
                        mode == static_cast<std::uint8_t>(VideoMode::kCga320x200x4);
  pointer_ = graphics ? window_->PixelAt(x, y) : std::nullopt;
  UpdateTitle();
}

void WindowHost::DoHostKey(Machine& machine, HostKey key) {
  switch (key) {
    case HostKey::kSnapshot:
      captures_.Snapshot(machine.vga);
      break;
    case HostKey::kRecord:
      captures_.ToggleRecording(speaker_hz_, Seconds());
      break;
    case HostKey::kFullScreen:
      window_->ToggleFullScreen();
      repaint_ = true;
      pump_needed_ = true;
      break;
    case HostKey::kPaste:
      Paste(machine);
      break;
    case HostKey::kNone:
      break;
  }
}

// A note in the window title for two seconds.
void WindowHost::Note(const std::string& text) {
  note_ = text;
  note_until_ms_ = Milliseconds() + kNoteMs;
  UpdateTitle();
}

void WindowHost::UpdateTitle() {
  if (!window_) return;
  std::string title = options_.title;
  if (pointer_) {
    title += " (" + std::to_string(pointer_->x) + ", " + std::to_string(pointer_->y) + ")";
  }
  note_shown_ = Milliseconds() < note_until_ms_;
  if (note_shown_) {
    title += ": " + note_;
  } else if (captures_.recording()) {
    title += ": " + captures_.Status();
  }
  window_->SetTitle(title);
  pump_needed_ = true;
}

// Shows the machine's screen when it has changed, at most once a frame.
void WindowHost::Present(Machine& machine) {
  const std::uint64_t now = Milliseconds();
  const ShownScreen shown = WhatIsShown(machine, now);
  if (shown_ && *shown_ == shown) return;
  if (shown_ && now - last_present_ms_ < kFrameMs) return;

  const auto frame =
      screen_.Update(machine.vga, shown.cursor_row, shown.cursor_column, shown.chars_on);
  if (!frame) return;
  if (shown_ && shown_->mode != shown.mode && pointer_) {
    pointer_.reset();  // until the mouse moves in the new mode
    UpdateTitle();
  }
  shown_ = shown;
  last_present_ms_ = now;
  repaint_ = false;
  window_->Show(*frame->rgba, frame->width, frame->height, frame->first_line, frame->end_line);
  pump_needed_ = true;
}

}  // namespace
}  // namespace pcx16

// The module's one entry, looked up by OpenWindowHost (window_module.cpp).
PCX16_MODULE_ENTRY pcx16::ShowingHost* pcx16_window_open(const pcx16::WindowOptions* options,
                                                         std::string* error) {
  auto host = std::make_unique<pcx16::WindowHost>(*options);
  std::string reason;
  if (!host->Open(&reason)) {
    if (error != nullptr) *error = reason;
    return nullptr;
  }
  return host.release();
}
