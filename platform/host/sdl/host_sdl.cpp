#include "platform/host/sdl/host_sdl.h"

#include <SDL.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/snapshot.h"
#include "platform/host/wav.h"
#include "platform/pc/cp437.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"
#include "platform/pc/screen.h"

namespace pcx16 {
namespace {

// Everything is shown at 4:3 on a 640 x 480 logical screen, as a monitor
// stretches each mode's lines over the same tube.
constexpr int kLogicalWidth = 640;
constexpr int kLogicalHeight = 480;
constexpr int kMaxAutoScale = 2;        // the default scale: what fits, at most twice
constexpr std::uint64_t kFrameMs = 16;  // one refresh at 60 Hz
// A busy-waiting program that found nothing gives the processor up this long;
// the time of day moves on in hundredths.
constexpr Uint32 kIdleWaitMs = 1;
// The event queue is read this often while a program polls (a key reaches
// the program within a few milliseconds, well inside a frame).
constexpr std::uint64_t kPumpMs = 8;
// How long a note stays in the window title.
constexpr std::uint64_t kNoteMs = 2000;
// Host recordings of the speaker: the headless host's level; at most this long.
constexpr std::int16_t kRecordAmplitude = 8000;
constexpr double kMaxRecordSeconds = 15 * 60;
// Snapshots and recordings are numbered <program>-001 ... <program>-999.
constexpr int kMaxFileNumber = 999;
constexpr int kSampleRate = 44100;
// Samples per audio buffer: 23 ms, well inside kAudioDelaySeconds. The speaker
// is silent nearly all the time; a larger buffer wakes the audio thread less.
constexpr Uint16 kAudioBufferSamples = 1024;
constexpr std::int16_t kAmplitude = 4000;
// The sound plays this far behind the program, so that changes shorter than
// one audio buffer (a 1 ms click) keep their length.
constexpr double kAudioDelaySeconds = 0.05;
// Beyond this the sound gives up following the program's clock and catches up.
constexpr double kAudioResync = 0.25;

double Seconds() {
  return static_cast<double>(SDL_GetPerformanceCounter()) /
         static_cast<double>(SDL_GetPerformanceFrequency());
}

// The program's name as the start of a file name.
std::string FileStem(const std::string& title) {
  std::string stem;
  for (const char c : title) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.';
    stem.push_back(plain ? c : '_');
  }
  if (stem.empty() || stem.front() == '.') stem.insert(stem.begin(), 'p');
  return stem;
}

// The first of <stem>-001<extension> ... in the current folder that does not exist.
std::optional<std::filesystem::path> NextFreeName(const std::string& stem, const char* extension) {
  for (int n = 1; n <= kMaxFileNumber; ++n) {
    char number[8];
    std::snprintf(number, sizeof number, "-%03d", n);
    std::filesystem::path file = stem + number + extension;
    std::error_code error;
    const auto status = std::filesystem::symlink_status(file, error);
    if (status.type() == std::filesystem::file_type::not_found) return file;
  }
  return std::nullopt;
}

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
  // Shift, Ctrl and Alt with F1..F10 give 54h, 5Eh and 68h onwards; with F11
  // and F12, 87h, 89h and 8Bh onwards.
  if (sym >= SDLK_F1 && sym <= SDLK_F10) {
    const int first = alt ? 0x68 : ctrl ? 0x5E : shift ? 0x54 : scan::kF1;
    return MakeKey(static_cast<std::uint8_t>(first + (sym - SDLK_F1)), 0);
  }
  if (sym == SDLK_F11 || sym == SDLK_F12) {
    const int first = alt ? 0x8B : ctrl ? 0x89 : shift ? 0x87 : scan::kF11;
    return MakeKey(static_cast<std::uint8_t>(first + (sym == SDLK_F12 ? 1 : 0)), 0);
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

// The host's own keys, which never reach the machine.
enum class HostKey { kNone, kSnapshot, kRecord, kFullScreen };

HostKey HostKeyFor(const SDL_Keysym& key) {
  const bool ctrl = (key.mod & KMOD_CTRL) != 0;
  const bool alt = (key.mod & KMOD_ALT) != 0;
  if (alt && !ctrl && (key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER)) {
    return HostKey::kFullScreen;
  }
  if (ctrl && !alt && key.sym == SDLK_F5) return HostKey::kSnapshot;
  if (ctrl && !alt && key.sym == SDLK_F6) return HostKey::kRecord;
  return HostKey::kNone;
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
    want.samples = kAudioBufferSamples;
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

// What the speaker plays, written as the headless host writes it (a square
// wave at each tone's frequency, silence between), but timed by the host's
// clock: the file lasts as long as the recording did.
class SpeakerRecorder {
 public:
  bool recording() const { return recording_; }
  const std::filesystem::path& file() const { return file_; }

  void Start(std::filesystem::path file, std::uint32_t hz, double now) {
    recording_ = true;
    file_ = std::move(file);
    samples_.clear();
    start_ = now;
    hz_ = hz;
    tone_samples_ = 0;
  }

  void Change(std::uint32_t hz, double now) {
    if (!recording_) return;
    Advance(now);
    if (hz == hz_) return;
    hz_ = hz;
    tone_samples_ = 0;
  }

  bool Full(double now) const { return recording_ && now - start_ >= kMaxRecordSeconds; }

  bool Stop(double now, std::string* error) {
    Advance(now);
    recording_ = false;
    const bool ok = WriteWav(file_, samples_, kWavSampleRate, error);
    std::vector<std::int16_t>().swap(samples_);
    return ok;
  }

 private:
  void Advance(double now) {
    const double seconds = std::clamp(now - start_, 0.0, kMaxRecordSeconds);
    const auto due = static_cast<std::size_t>(seconds * kWavSampleRate);
    if (hz_ == 0) {
      if (samples_.size() < due) samples_.resize(due, 0);
      return;
    }
    samples_.reserve(due);
    while (samples_.size() < due) {
      // Half periods passed since the tone began decide the level.
      const std::uint64_t halves = tone_samples_ * 2 * hz_ / kWavSampleRate;
      samples_.push_back(halves % 2 == 0 ? kRecordAmplitude
                                         : static_cast<std::int16_t>(-kRecordAmplitude));
      ++tone_samples_;
    }
  }

  bool recording_ = false;
  std::filesystem::path file_;
  std::vector<std::int16_t> samples_;
  double start_ = 0;
  std::uint32_t hz_ = 0;
  std::uint64_t tone_samples_ = 0;
};

class WindowHost : public Host {
 public:
  explicit WindowHost(const WindowOptions& options) : options_(options) {}

  ~WindowHost() override {
    StopRecording();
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
    stem_ = FileStem(options_.title);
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
      // Wayland finds its display through XDG_RUNTIME_DIR; without it the
      // library cannot connect and only prints a complaint of its own.
      const char* runtime_dir = SDL_getenv("XDG_RUNTIME_DIR");
      if (name == "wayland" && (runtime_dir == nullptr || *runtime_dir == 0)) {
        reasons += (reasons.empty() ? "" : "; ") + name + ": XDG_RUNTIME_DIR is not set";
        continue;
      }
      SDL_SetHint(SDL_HINT_VIDEODRIVER, name.c_str());
      if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
      reasons += (reasons.empty() ? "" : "; ") + name + ": " + SDL_GetError();
    }
    *error = "no display for a window (" +
             (reasons.empty() ? std::string("no video driver") : reasons) + ")";
    return false;
  }

  void PollEvents(Machine& machine, Poll why) override {
    if (why == Poll::kBlockingRead) {
      // Wait for an event, but wake for the next frame so that the screen
      // and the cursor blink go on.
      SDL_Event event;
      if (SDL_WaitEventTimeout(&event, static_cast<int>(kFrameMs)) != 0) {
        HandleEvent(machine, event);
        PumpEvents(machine);
      }
      last_pump_ms_ = SDL_GetTicks64();
      Present(machine);
      return;
    }
    // A program that looks at the keyboard or the clock can do so millions
    // of times a second: the queue is read every few milliseconds, and then
    // the screen shown if a frame is due (Present decides).
    const std::uint64_t now = SDL_GetTicks64();
    if (now - last_pump_ms_ >= kPumpMs) {
      last_pump_ms_ = now;
      const bool happened = PumpEvents(machine);
      Present(machine);
      if (happened) return;
    }
    // A busy wait that found nothing gives the processor up for a moment.
    if (why == Poll::kKeyWaiting || why == Poll::kTimeOfDay) SDL_Delay(kIdleWaitMs);
  }

  void ConsoleOutput(std::string_view) override {}

  void Speaker(Machine&, std::uint32_t hz) override {
    speaker_hz_ = hz;
    sound_.Set(hz);
    recorder_.Change(hz, Seconds());
  }

  // The window stays alive through a long pause: events are read (keys
  // reach the buffer as the keyboard interrupt would put them there) and
  // the screen is shown every frame.
  void Pause(Machine& machine, std::uint32_t ms) override {
    if (machine.time.is_virtual()) return;
    const double end = Seconds() + static_cast<double>(ms) / 1000.0;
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

  void GraphicsEnded(Machine& machine) override {
    if (options_.snapshot_at_graphics_end.empty()) return;
    std::string error;
    if (!WritePng(RenderScreen(machine.vga), options_.snapshot_at_graphics_end, &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
    }
  }

  void ProgramEnded(Machine&, int, std::string_view error_report) override {
    StopRecording();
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
      case SDL_RENDER_TARGETS_RESET:
      case SDL_RENDER_DEVICE_RESET:
        // The texture's contents (or the texture) are gone: make it again.
        Refresh();
        return false;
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
        if (const HostKey host_key = HostKeyFor(key); host_key != HostKey::kNone) {
          if (event.key.repeat == 0) DoHostKey(machine, host_key);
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

  void DoHostKey(Machine& machine, HostKey key) {
    switch (key) {
      case HostKey::kSnapshot:
        SaveSnapshot(machine);
        break;
      case HostKey::kRecord:
        if (recorder_.recording()) {
          StopRecording();
        } else {
          StartRecording();
        }
        break;
      case HostKey::kFullScreen:
        ToggleFullScreen();
        break;
      case HostKey::kNone:
        break;
    }
  }

  // The screen as it stands, as the headless snapshots write it.
  void SaveSnapshot(Machine& machine) {
    const auto file = NextFreeName(stem_, ".png");
    if (!file) {
      Problem("no free snapshot name (" + stem_ + "-999.png is taken)");
      return;
    }
    std::string error;
    if (!WritePng(RenderScreen(machine.vga), *file, &error)) {
      Problem(error);
      return;
    }
    Note("saved " + file->string());
  }

  void StartRecording() {
    const auto file = NextFreeName(stem_, ".wav");
    if (!file) {
      Problem("no free recording name (" + stem_ + "-999.wav is taken)");
      return;
    }
    // The name is taken at once, and an unwritable folder is found now
    // rather than at the end.
    std::FILE* f = std::fopen(file->c_str(), "wb");
    if (f == nullptr) {
      Problem("cannot write " + file->string() + ": " + std::strerror(errno));
      return;
    }
    std::fclose(f);
    recorder_.Start(*file, speaker_hz_, Seconds());
    UpdateTitle();
  }

  void StopRecording() {
    if (!recorder_.recording()) return;
    std::string error;
    if (recorder_.Stop(Seconds(), &error)) {
      Note("saved " + recorder_.file().string());
    } else {
      Problem(error);
    }
  }

  // A note in the window title for two seconds.
  void Note(const std::string& text) {
    note_ = text;
    note_until_ms_ = SDL_GetTicks64() + kNoteMs;
    UpdateTitle();
  }

  void Problem(const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", options_.title.c_str(), text.c_str());
    std::fflush(stderr);
    Note(text);
  }

  void UpdateTitle() {
    if (window_ == nullptr) return;
    std::string title = options_.title;
    if (SDL_GetTicks64() < note_until_ms_) {
      title += ": " + note_;
    } else if (recorder_.recording()) {
      title += ": recording " + recorder_.file().string();
    }
    if (title == shown_title_) return;
    SDL_SetWindowTitle(window_, title.c_str());
    shown_title_ = title;
  }

  void ToggleFullScreen() {
    const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    if (full) {
      SDL_SetWindowFullscreen(window_, 0);
      // Back at the size it had: not every window manager (nor the lack of
      // one) restores it, and SDL would go on drawing for the whole screen.
      SDL_SetWindowSize(window_, windowed_width_, windowed_height_);
    } else {
      SDL_GetWindowSize(window_, &windowed_width_, &windowed_height_);
      SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
    }
    Refresh();
  }

  // Renders and uploads the screen anew at the next presentation.
  void Refresh() {
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    texture_ = nullptr;
    shown_.reset();
    repaint_ = true;
  }

  // Shows the machine's screen when it has changed, at most once a frame.
  void Present(Machine& machine) {
    const std::uint64_t now = SDL_GetTicks64();
    if (recorder_.Full(Seconds())) StopRecording();
    UpdateTitle();
    const bool text = machine.vga.mode() == static_cast<std::uint8_t>(VideoMode::kText80x25);
    int cursor_row = -1;
    int cursor_column = -1;
    const TextBlink blink = TextBlinkAt(now);
    if (text && blink.cursor_on) {
      cursor_row = machine.bios.cursor_row();
      cursor_column = machine.bios.cursor_column();
    }
    const bool chars_on = !text || blink.chars_on;
    const Shown shown{machine.vga.generation(), machine.vga.mode(), cursor_row, cursor_column,
                      chars_on};
    if (shown_ && *shown_ == shown) return;
    if (shown_ && now - last_present_ms_ < kFrameMs) return;

    int width = Vga::kWidth, height = Vga::kHeight;
    if (machine.vga.mode() == static_cast<std::uint8_t>(VideoMode::kVga640x480x16)) {
      PlanarToRgba(machine.vga, rgba_);
    } else {
      const IndexedFrame frame = RenderScreen(machine.vga, cursor_row, cursor_column, chars_on);
      if (frame.width <= 0 || frame.height <= 0) return;
      FrameToRgba(frame, rgba_);
      width = frame.width;
      height = frame.height;
    }
    if (rgba_.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) return;
    if (texture_ == nullptr || texture_width_ != width || texture_height_ != height) {
      if (texture_ != nullptr) SDL_DestroyTexture(texture_);
      texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING,
                                   width, height);
      if (texture_ == nullptr) return;
      texture_width_ = width;
      texture_height_ = height;
    }
    SDL_UpdateTexture(texture_, nullptr, rgba_.data(),
                      width * static_cast<int>(sizeof(std::uint32_t)));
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
    bool chars_on;
    bool operator==(const Shown&) const = default;
  };

  WindowOptions options_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int texture_width_ = 0, texture_height_ = 0;
  int windowed_width_ = kLogicalWidth, windowed_height_ = kLogicalHeight;
  std::vector<std::uint32_t> rgba_;
  std::optional<Shown> shown_;
  std::uint64_t last_present_ms_ = 0;
  std::uint64_t last_pump_ms_ = 0;
  bool repaint_ = false;
  SpeakerSound sound_;
  std::string stem_;
  std::uint32_t speaker_hz_ = 0;
  SpeakerRecorder recorder_;
  std::string note_;
  std::uint64_t note_until_ms_ = 0;
  std::string shown_title_;
};

}  // namespace

}  // namespace pcx16

// The module's one entry, looked up by OpenWindowHost (window_module.cpp).
extern "C" __attribute__((visibility("default"))) pcx16::Host* pcx16_window_open(
    const pcx16::WindowOptions* options, std::string* error) {
  auto host = std::make_unique<pcx16::WindowHost>(*options);
  std::string reason;
  if (!host->Open(&reason)) {
    if (error != nullptr) *error = reason;
    return nullptr;
  }
  return host.release();
}
