#include "platform/host_sdl.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/screen.h"
#include "platform/snapshot.h"

namespace pcx16 {
namespace {

// Everything is shown at 4:3 on a 640 x 480 logical screen, as a monitor
// stretches each mode's lines over the same tube.
constexpr int kLogicalWidth = 640;
constexpr int kLogicalHeight = 480;
constexpr int kMaxAutoScale = 2;
constexpr std::uint64_t kFrameMs = 16;  // one refresh at 60 Hz
// The VGA blinks the cursor 16 frames on, 16 off.
constexpr std::uint64_t kBlinkFrames = 16;
constexpr int kSampleRate = 44100;
constexpr std::int16_t kAmplitude = 4000;
// The sound plays this far behind the program, so that changes shorter than
// one audio buffer (a 1 ms click) keep their length.
constexpr double kAudioDelaySeconds = 0.05;
// Beyond this the sound gives up following the program's clock and catches up.
constexpr double kAudioResync = 0.25;

bool CursorPhaseOn(std::uint64_t ms) { return ((ms * 60 / 1000) / kBlinkFrames) % 2 == 0; }

// The next code point of UTF-8 text; malformed bytes are skipped.
std::optional<char32_t> NextCodePoint(const unsigned char*& p) {
  while (*p != 0) {
    const unsigned char c = *p++;
    if (c < 0x80) return c;
    int extra = 0;
    char32_t cp = 0;
    if ((c & 0xE0) == 0xC0) {
      extra = 1;
      cp = c & 0x1Fu;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      cp = c & 0x0Fu;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      cp = c & 0x07u;
    } else {
      continue;
    }
    bool ok = true;
    for (int i = 0; i < extra; ++i) {
      if ((*p & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (*p++ & 0x3Fu);
    }
    if (ok) return cp;
  }
  return std::nullopt;
}

// The keystroke of a key that gives no text, or nullopt for keys that do (or
// that the BIOS ignores).
std::optional<Keystroke> KeystrokeForKeyDown(const SDL_Keysym& key) {
  const bool ctrl = (key.mod & KMOD_CTRL) != 0;
  const bool alt = (key.mod & KMOD_ALT) != 0;
  const bool shift = (key.mod & KMOD_SHIFT) != 0;
  const bool num_lock = (key.mod & KMOD_NUM) != 0;
  const SDL_Keycode sym = key.sym;

  if (ctrl && !alt && sym >= SDLK_a && sym <= SDLK_z) {
    return KeystrokeForCtrlLetter(static_cast<char>('A' + (sym - SDLK_a)));
  }
  if (sym >= SDLK_F1 && sym <= SDLK_F10) {
    return MakeKey(static_cast<std::uint8_t>(scan::kF1 + (sym - SDLK_F1)), 0);
  }
  // Keypad keys give text with Num Lock on, and move the cursor with it off.
  if (!num_lock) {
    switch (sym) {
      case SDLK_KP_7:
        return MakeKey(scan::kHome, 0);
      case SDLK_KP_8:
        return MakeKey(scan::kUp, 0);
      case SDLK_KP_9:
        return MakeKey(scan::kPageUp, 0);
      case SDLK_KP_4:
        return MakeKey(scan::kLeft, 0);
      case SDLK_KP_6:
        return MakeKey(scan::kRight, 0);
      case SDLK_KP_1:
        return MakeKey(scan::kEnd, 0);
      case SDLK_KP_2:
        return MakeKey(scan::kDown, 0);
      case SDLK_KP_3:
        return MakeKey(scan::kPageDown, 0);
      case SDLK_KP_0:
        return MakeKey(scan::kInsert, 0);
      case SDLK_KP_PERIOD:
        return MakeKey(scan::kDelete, 0);
      default:
        break;
    }
  }
  switch (sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return MakeKey(scan::kEnter, 0x0D);
    case SDLK_BACKSPACE:
      return MakeKey(scan::kBackspace, 0x08);
    case SDLK_TAB:
      return shift ? MakeKey(scan::kTab, 0) : MakeKey(scan::kTab, 0x09);
    case SDLK_ESCAPE:
      return MakeKey(scan::kEsc, 0x1B);
    case SDLK_F11:
      return MakeKey(scan::kF11, 0);
    case SDLK_F12:
      return MakeKey(scan::kF12, 0);
    case SDLK_UP:
      return MakeKey(scan::kUp, 0);
    case SDLK_DOWN:
      return MakeKey(scan::kDown, 0);
    case SDLK_LEFT:
      return MakeKey(scan::kLeft, 0);
    case SDLK_RIGHT:
      return MakeKey(scan::kRight, 0);
    case SDLK_HOME:
      return MakeKey(scan::kHome, 0);
    case SDLK_END:
      return MakeKey(scan::kEnd, 0);
    case SDLK_PAGEUP:
      return MakeKey(scan::kPageUp, 0);
    case SDLK_PAGEDOWN:
      return MakeKey(scan::kPageDown, 0);
    case SDLK_INSERT:
      return MakeKey(scan::kInsert, 0);
    case SDLK_DELETE:
      return MakeKey(scan::kDelete, 0);
    default:
      return std::nullopt;
  }
}

bool IsCtrlBreak(const SDL_Keysym& key) {
  if ((key.mod & KMOD_CTRL) == 0) return false;
  return key.scancode == SDL_SCANCODE_PAUSE || key.sym == SDLK_PAUSE ||
         key.scancode == SDL_SCANCODE_SCROLLLOCK || key.sym == SDLK_SCROLLLOCK;
}

// The speaker as a square wave. The program's changes are stamped with the
// time they happen; the audio thread plays them back a fixed delay later.
class SpeakerSound {
 public:
  ~SpeakerSound() { Close(); }

  void Set(std::uint32_t hz) {
    if (failed_) return;
    if (device_ == 0) {
      if (hz == 0) return;
      if (!Open()) return;
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    changes_.push_back({Seconds(), hz});
  }

  void Close() {
    if (device_ != 0) {
      SDL_CloseAudioDevice(device_);
      device_ = 0;
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
  }

 private:
  struct Change {
    double at;  // seconds
    std::uint32_t hz;
  };

  static double Seconds() {
    return static_cast<double>(SDL_GetPerformanceCounter()) /
           static_cast<double>(SDL_GetPerformanceFrequency());
  }

  bool Open() {
    // No audio device is no failure: the speaker is then silent.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      failed_ = true;
      return false;
    }
    SDL_AudioSpec want{};
    want.freq = kSampleRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 512;
    want.callback = &SpeakerSound::Callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      failed_ = true;
      return false;
    }
    SDL_PauseAudioDevice(device_, 0);
    return true;
  }

  static void SDLCALL Callback(void* self, Uint8* stream, int len) {
    static_cast<SpeakerSound*>(self)->Fill(reinterpret_cast<std::int16_t*>(stream),
                                           static_cast<std::size_t>(len) / sizeof(std::int16_t));
  }

  void Fill(std::int16_t* out, std::size_t count) {
    const double step = 1.0 / kSampleRate;
    const double target_end = Seconds() - kAudioDelaySeconds;
    // Follow the program's clock; jump when the two have drifted apart (the
    // first buffer, or a stall of either side).
    const std::lock_guard<std::mutex> lock(mutex_);
    double t = played_until_;
    if (std::abs(t + static_cast<double>(count) * step - target_end) > kAudioResync) {
      t = target_end - static_cast<double>(count) * step;
      // The first sound waited for the device to open: start with it rather
      // than cut its beginning.
      if (!changes_.empty() && changes_.front().at < t && t - changes_.front().at < kAudioResync) {
        t = changes_.front().at;
      }
    }
    for (std::size_t i = 0; i < count; ++i, t += step) {
      while (!changes_.empty() && changes_.front().at <= t) {
        hz_ = changes_.front().hz;
        changes_.pop_front();
      }
      if (hz_ == 0 || hz_ * 2 > kSampleRate) {
        out[i] = 0;
        continue;
      }
      phase_ += static_cast<double>(hz_) * step;
      phase_ -= std::floor(phase_);
      out[i] = phase_ < 0.5 ? kAmplitude : static_cast<std::int16_t>(-kAmplitude);
    }
    played_until_ = t;
  }

  SDL_AudioDeviceID device_ = 0;
  bool failed_ = false;
  std::mutex mutex_;
  std::deque<Change> changes_;
  // Owned by the audio thread.
  std::uint32_t hz_ = 0;
  double phase_ = 0;
  double played_until_ = 0;
};

class WindowHost : public Host {
 public:
  explicit WindowHost(const WindowOptions& options) : options_(options) {}

  ~WindowHost() override {
    sound_.Close();
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
  }

  bool Open(std::string* error) {
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    if (!InitVideo(error)) return false;
    int scale = options_.scale;
    if (scale <= 0) {
      scale = 1;
      SDL_Rect usable{};
      if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
        for (int s = kMaxAutoScale; s > 1; --s) {
          if (kLogicalWidth * s <= usable.w && kLogicalHeight * s <= usable.h) {
            scale = s;
            break;
          }
        }
      }
    }
    window_ =
        SDL_CreateWindow(options_.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                         kLogicalWidth * scale, kLogicalHeight * scale, SDL_WINDOW_RESIZABLE);
    if (window_ == nullptr) {
      *error = std::string("no window could be opened (") + SDL_GetError() + ")";
      return false;
    }
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (renderer_ == nullptr) {
      *error = std::string("no renderer for the window (") + SDL_GetError() + ")";
      return false;
    }
    SDL_RenderSetLogicalSize(renderer_, kLogicalWidth, kLogicalHeight);
    SDL_StartTextInput();
    Repaint();
    return true;
  }

  // SDL falls back to drivers that show nothing (offscreen, dummy) when no
  // display answers; those are no window, unless asked for by name.
  static bool InitVideo(std::string* error) {
    const char* forced = SDL_getenv("SDL_VIDEODRIVER");
    if (forced != nullptr && *forced != 0) {
      if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
      *error = std::string("no display for a window (") + SDL_GetError() + ")";
      return false;
    }
    std::string reasons;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
      const std::string name = SDL_GetVideoDriver(i);
      if (name == "offscreen" || name == "dummy" || name == "evdev") continue;
      SDL_SetHint(SDL_HINT_VIDEODRIVER, name.c_str());
      if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
      reasons += (reasons.empty() ? "" : "; ") + name + ": " + SDL_GetError();
    }
    *error = "no display for a window (" +
             (reasons.empty() ? std::string("no video driver") : reasons) + ")";
    return false;
  }

  void PollEvents(Machine& machine, Poll why) override {
    const std::uint64_t now = SDL_GetTicks64();
    // A program that only looks at the keyboard can do so millions of times
    // a second; the event queue is read at most once a millisecond then.
    if (why == Poll::kKeyLook && now == last_pump_ms_) return;
    last_pump_ms_ = now;

    bool happened = PumpEvents(machine);
    Present(machine);
    if (happened) return;

    switch (why) {
      case Poll::kKeyLook:
        break;
      case Poll::kKeyWaiting:
      case Poll::kTimeOfDay: {
        // Busy-waiting programs give the processor up for a moment.
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, 1) != 0) {
          HandleEvent(machine, event);
          PumpEvents(machine);
        }
        Present(machine);
        break;
      }
      case Poll::kBlockingRead: {
        // Wait for an event, but wake for the next frame so that the screen
        // and the cursor blink go on.
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, static_cast<int>(kFrameMs)) != 0) {
          HandleEvent(machine, event);
          PumpEvents(machine);
        }
        Present(machine);
        break;
      }
    }
  }

  void ConsoleOutput(std::string_view) override {}

  void Speaker(Machine&, std::uint32_t hz) override { sound_.Set(hz); }

  void Pause(Machine& machine, std::uint32_t ms) override {
    if (machine.time.is_virtual()) return;
    SDL_Delay(ms);
  }

  void GraphicsEnded(Machine& machine) override {
    if (options_.snapshot_at_graphics_end.empty()) return;
    std::string error;
    if (!WritePng(RenderScreen(machine.vga), options_.snapshot_at_graphics_end, &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
    }
  }

  void ProgramEnded(Machine&, int, std::string_view error_report) override {
    // The window closes with the program; the report stays on the terminal.
    if (error_report.empty()) return;
    std::string text = Cp437ToUtf8(error_report);
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    if (text.empty() || text.back() != '\n') text.push_back('\n');
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  }

 private:
  // Reads every queued event; true when something reached the machine.
  bool PumpEvents(Machine& machine) {
    bool happened = false;
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) happened = HandleEvent(machine, event) || happened;
    if (repaint_) Repaint();
    return happened;
  }

  bool HandleEvent(Machine& machine, const SDL_Event& event) {
    switch (event.type) {
      case SDL_QUIT:
        // Closing the window stops the program as Ctrl-Break does.
        machine.keyboard.CtrlBreak();
        return true;
      case SDL_WINDOWEVENT:
        switch (event.window.event) {
          case SDL_WINDOWEVENT_CLOSE:
            machine.keyboard.CtrlBreak();
            return true;
          case SDL_WINDOWEVENT_EXPOSED:
          case SDL_WINDOWEVENT_SHOWN:
          case SDL_WINDOWEVENT_RESIZED:
          case SDL_WINDOWEVENT_SIZE_CHANGED:
          case SDL_WINDOWEVENT_RESTORED:
          case SDL_WINDOWEVENT_MAXIMIZED:
            repaint_ = true;
            break;
          default:
            break;
        }
        return false;
      case SDL_TEXTINPUT: {
        const auto* p = reinterpret_cast<const unsigned char*>(event.text.text);
        bool pushed = false;
        while (const auto cp = NextCodePoint(p)) {
          const auto ch = UnicodeToCp437(*cp);
          if (!ch || *ch < 0x20) continue;               // nothing a PC keyboard can type
          machine.keyboard.Push(KeystrokeForChar(*ch));  // a full buffer drops it
          pushed = true;
        }
        return pushed;
      }
      case SDL_KEYDOWN: {
        const SDL_Keysym& key = event.key.keysym;
        if ((key.mod & KMOD_ALT) != 0 && (key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER)) {
          if (event.key.repeat == 0) ToggleFullScreen();
          return false;
        }
        if (IsCtrlBreak(key)) {
          machine.keyboard.CtrlBreak();
          return true;
        }
        if (const auto k = KeystrokeForKeyDown(key)) {
          machine.keyboard.Push(*k);
          return true;
        }
        return false;
      }
      default:
        return false;
    }
  }

  void ToggleFullScreen() {
    const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    repaint_ = true;
  }

  // Shows the machine's screen when it has changed, at most once a frame.
  void Present(Machine& machine) {
    const std::uint64_t now = SDL_GetTicks64();
    const bool text = machine.vga.mode() == static_cast<std::uint8_t>(VideoMode::kText80x25);
    int cursor_row = -1;
    int cursor_column = -1;
    if (text && CursorPhaseOn(now)) {
      cursor_row = machine.bios.cursor_row();
      cursor_column = machine.bios.cursor_column();
    }
    const Shown shown{machine.vga.generation(), machine.vga.mode(), cursor_row, cursor_column};
    if (shown_ && *shown_ == shown) return;
    if (shown_ && now - last_present_ms_ < kFrameMs) return;

    const IndexedFrame frame = RenderScreen(machine.vga, cursor_row, cursor_column);
    if (frame.width <= 0 || frame.height <= 0) return;
    FrameToRgba(frame, rgba_);
    if (rgba_.size() <
        static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height)) {
      return;
    }
    if (texture_ == nullptr || texture_width_ != frame.width || texture_height_ != frame.height) {
      if (texture_ != nullptr) SDL_DestroyTexture(texture_);
      texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING,
                                   frame.width, frame.height);
      if (texture_ == nullptr) return;
      texture_width_ = frame.width;
      texture_height_ = frame.height;
    }
    SDL_UpdateTexture(texture_, nullptr, rgba_.data(),
                      frame.width * static_cast<int>(sizeof(std::uint32_t)));
    shown_ = shown;
    last_present_ms_ = now;
    Repaint();
  }

  // Draws the last frame again (after an exposure or a resize, too), with
  // black bars around the 4:3 picture.
  void Repaint() {
    repaint_ = false;
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    if (texture_ != nullptr) {
      const SDL_Rect all{0, 0, kLogicalWidth, kLogicalHeight};
      SDL_RenderCopy(renderer_, texture_, nullptr, &all);
    }
    SDL_RenderPresent(renderer_);
  }

  struct Shown {
    std::uint64_t generation;
    std::uint8_t mode;
    int cursor_row, cursor_column;
    bool operator==(const Shown&) const = default;
  };

  WindowOptions options_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int texture_width_ = 0, texture_height_ = 0;
  std::vector<std::uint32_t> rgba_;
  std::optional<Shown> shown_;
  std::uint64_t last_present_ms_ = 0;
  std::uint64_t last_pump_ms_ = ~std::uint64_t{0};
  bool repaint_ = false;
  SpeakerSound sound_;
};

}  // namespace

std::unique_ptr<Host> OpenWindowHost(const WindowOptions& options, std::string* error) {
  auto host = std::make_unique<WindowHost>(options);
  std::string reason;
  if (!host->Open(&reason)) {
    if (error != nullptr) *error = reason;
    return nullptr;
  }
  return host;
}

}  // namespace pcx16
