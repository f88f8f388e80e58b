// A quiet idle: the clock polling the time of day, and the viewer waiting for
// its key, run side by side in a real X server (Xvfb) in the window host and
// measured over the same ten seconds; the processor time each takes, read
// from /proc, stays below 1% of one core. A key then ends each, which shows
// it was in its loop all along. In process, a machine on the window host
// sees every timer tick of the time of day while the host sleeps between
// them, a key typed through the X server reaches a program polling the
// keyboard within a frame, and the speaker's audio thread rests while the
// speaker is silent.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/run/window_host.h"
#include "platform/host/sdl/audio.h"
#include "platform/runtime/machine.h"
#include "tests/support/test_host.h"
#include "tests/support/xsession.h"

namespace pcx16 {
namespace {

using testing::OnPath;
using testing::ReadAll;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kSettle = 3s;    // start-up: window, picture, first frames
constexpr auto kMeasure = 10s;  // the idle time measured
// The host sleeps until the next timer tick, event or frame, the click's two
// 1 ms pauses are slept in the wait for the next tick, its frames go to the
// X server without a wait for its reply, and SDL's audio thread rests between
// the clicks: the clock wakes about 20 times a second (18.2 ticks, and 2 on
// the audio thread for the click: its rest, and SDL's wait after the buffer
// that holds the click) and takes 0.4-0.6 times the processor time of a bare
// poll() waking 100 times a second (scripts/idle-clock), which itself takes
// 0.15-0.65% of a virtual core depending on the virtual machine and its load;
// the viewer's key wait takes 0-0.1%. The line is held at 1%: it catches a
// wait that spins or wakes far too often.
constexpr double kMaxShare = 0.01;
// The clock's wake-ups a second: a frame that waits for the server's reply,
// or silent buffers played after each click before the audio thread rests,
// go over it (23 a second with both).
constexpr double kMaxClockWakesPerSecond = 22;
// A text prompt at scale 2 blinks its cursor 8.75 times a second; drawing
// only the cells that changed, it takes 1.6-2.2 times a bare program waking
// 18 times a second (6.5-7.6 times when each blink drew the whole frame).
constexpr double kMaxPromptToBare = 3.0;
constexpr int kBareWakesPerSecond = 18;

// Under the sanitizers every instruction costs several: the figure would say
// nothing about the programs.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

const std::filesystem::path kBin = PCX16_BIN_DIR;
const std::filesystem::path kPictures = std::filesystem::path(PCX16_SOURCE_DIR) / "pictures";

// The time a process's threads have run on a processor, in seconds, from
// their schedstat (nanoseconds, where /proc/PID/stat counts 10 ms ticks).
std::optional<double> CpuSeconds(pid_t pid) {
  std::error_code ec;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  double total = 0;
  bool any = false;
  for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
    std::istringstream stat(ReadAll(task.path() / "schedstat"));
    double ns = 0;
    if (stat >> ns) {
      total += ns / 1e9;
      any = true;
    }
  }
  if (ec || !any) return std::nullopt;
  return total;
}

// The sounds in a file of SDL's disk audio (44.1 kHz, 16-bit mono): stretches
// of samples that are not silent, gaps shorter than a millisecond included.
struct Sound {
  std::size_t first, samples;
  int level_changes;          // a square wave changes level twice a period
  std::size_t longest_level;  // samples
};
constexpr std::size_t kRate = 44100;  // samples a second

std::vector<Sound> SoundsIn(const std::filesystem::path& raw_file) {
  const std::string raw = ReadAll(raw_file);
  std::vector<Sound> sounds;
  std::size_t last = 0, level_from = 0;
  std::int16_t level = 0;
  for (std::size_t i = 0; i + 1 < raw.size(); i += 2) {
    const auto sample = static_cast<std::int16_t>(static_cast<unsigned char>(raw[i]) |
                                                  (static_cast<unsigned char>(raw[i + 1]) << 8));
    if (sample == 0) continue;
    const std::size_t at = i / 2;
    if (sounds.empty() || at - last > kRate / 1000) {
      sounds.push_back({at, 0, 0, 0});
      level_from = at;
    } else if ((sample > 0) != (level > 0)) {
      ++sounds.back().level_changes;
      level_from = at;
    }
    Sound& sound = sounds.back();
    sound.samples = at + 1 - sound.first;
    sound.longest_level = std::max(sound.longest_level, at + 1 - level_from);
    last = at;
    level = sample;
  }
  return sounds;
}

// The clock's click: at least 1 ms at 2600 Hz (five level changes), then
// 1 ms at 500 Hz (half a period: one level 44 samples long), and then silence
// (a late end of the busy waits lengthens it a little); empty when it is one.
std::string NotAClick(const Sound& s) {
  const double ms = static_cast<double>(s.samples) * 1000 / static_cast<double>(kRate);
  if (ms < 1.8 || ms > 8 || s.level_changes < 5 || s.longest_level < 40) {
    return "a sound of " + std::to_string(ms) + " ms with " + std::to_string(s.level_changes) +
           " level changes, the longest level " + std::to_string(s.longest_level) +
           " samples, at sample " + std::to_string(s.first);
  }
  return {};
}

// The thread's count of the times it went to sleep, from /proc.
std::optional<long> Sleeps(const std::string& thread_dir) {
  std::istringstream status(ReadAll(thread_dir + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
  }
  return std::nullopt;
}

// The times all the process's threads went to sleep.
long ProcessSleeps(pid_t pid) {
  long total = 0;
  std::error_code ec;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
    total += Sleeps(task.path().string()).value_or(0);
  }
  return total;
}

class Idle : public ::testing::Test {
 protected:
  // One of the programs measured side by side in the X session.
  struct Program {
    std::string name;
    std::filesystem::path output;
    testing::Child child;
    std::optional<double> cpu_before;
    long sleeps_before = 0;
    double wakes_per_second = 0;  // over the measured time
    pid_t forked = -1;            // a child of the test's own, in place of child
    pid_t pid() const { return forked > 0 ? forked : child.pid(); }
    ~Program() {
      if (forked > 0) {
        ::kill(forked, SIGKILL);
        ::waitpid(forked, nullptr, 0);
      }
    }
  };

  void SetUp() override {
    if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    if (kSanitized) GTEST_SKIP() << "processor time is not measured under the sanitizers";
    dir_ = testing::FreshDir("idle");
    ASSERT_TRUE(x_.Start(dir_));
  }

  void StartProgram(Program& p, const std::string& name, int scale = 1) {
    const std::filesystem::path program = kBin / name;
    ASSERT_EQ(access(program.c_str(), X_OK), 0) << program;
    p.name = name;
    p.output = dir_ / (name + ".out");
    // The speaker plays through SDL's disk driver, in real time, into a file.
    p.child.Start(
        {program.string()},
        {"DISPLAY=" + x_.display(), "PCX16_SCALE=" + std::to_string(scale), "SDL_AUDIODRIVER=disk",
         "SDL_DISKAUDIOFILE=" + (dir_ / (name + ".raw")).string()},
        testing::kHostVariables, kPictures, p.output);
  }

  // Runs xdotool against the test's display; true when it succeeded.
  bool XdoTool(const std::string& args) {
    int status = -1;
    xdotool_log_ += x_.Run("xdotool " + args, &status);
    return status == 0;
  }

  // Waits for the program's window and gives it the keyboard focus.
  void FocusWindow(const Program& p) {
    ASSERT_TRUE(XdoTool("search --sync --name '^" + p.name + "( |$)' windowfocus --sync"))
        << xdotool_log_ << ReadAll(p.output);
  }

  // The share of one core each program used over the same measured time.
  std::vector<double> MeasureIdleShares(std::vector<Program*> programs) {
    std::this_thread::sleep_for(kSettle);
    for (Program* p : programs) {
      p->cpu_before = CpuSeconds(p->pid());
      p->sleeps_before = ProcessSleeps(p->pid());
    }
    const auto start = Clock::now();
    std::this_thread::sleep_for(kMeasure);
    std::vector<double> shares;
    for (Program* p : programs) {
      const auto after = CpuSeconds(p->pid());
      const long sleeps = ProcessSleeps(p->pid()) - p->sleeps_before;
      const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
      EXPECT_TRUE(p->cpu_before && after) << p->name << " ended early: " << ReadAll(p->output);
      if (!p->cpu_before || !after) {
        shares.push_back(1.0);
        continue;
      }
      const double share = (*after - *p->cpu_before) / elapsed;
      p->wakes_per_second = static_cast<double>(sleeps) / elapsed;
      std::printf("idle %s: %.2f%% of one core, %.1f wake-ups a second\n", p->name.c_str(),
                  share * 100, p->wakes_per_second);
      shares.push_back(share);
    }
    return shares;
  }

  // A key ends the program normally: it was in its wait loop.
  void EndWithAKey(Program& p) {
    FocusWindow(p);
    ASSERT_TRUE(XdoTool("key space")) << xdotool_log_;
    const auto code = p.child.Wait(10s);
    ASSERT_TRUE(code) << "a key did not end " << p.name;
    EXPECT_EQ(*code, 0) << ReadAll(p.output);
  }

  std::filesystem::path dir_;
  std::string xdotool_log_;
  testing::XServer x_;
};

// The clock polling the time of day, the viewer waiting for its key after a
// picture and the converter at its blinking prompt, side by side in one X
// session beside a bare program that wakes as often as the clock's tick, all
// measured over the same time.
TEST_F(Idle, ClockViewerAndPromptWaitQuietly) {
  ASSERT_TRUE(OnPath("xdotool")) << "xdotool is needed to type the picture name";
  Program clock, viewer, prompt;
  StartProgram(clock, "clock");
  FocusWindow(clock);
  StartProgram(viewer, "viewer");
  FocusWindow(viewer);
  // The name at the prompt; then the picture is shown and the key wait begins.
  ASSERT_TRUE(XdoTool("type --delay 20 mire")) << xdotool_log_;
  ASSERT_TRUE(XdoTool("key Return")) << xdotool_log_;
  StartProgram(prompt, "converter", 2);
  FocusWindow(prompt);
  Program bare;
  bare.name = "bare poll";
  bare.forked = ::fork();
  ASSERT_GE(bare.forked, 0);
  if (bare.forked == 0) {
    for (;;) ::poll(nullptr, 0, 1000 / kBareWakesPerSecond);
  }
  const std::vector<double> shares = MeasureIdleShares({&clock, &viewer, &prompt, &bare});
  EXPECT_LT(shares[0], kMaxShare) << "clock used " << shares[0] * 100 << "% of a core";
  EXPECT_LE(clock.wakes_per_second, kMaxClockWakesPerSecond);
  EXPECT_LT(shares[1], kMaxShare) << "viewer used " << shares[1] * 100 << "% of a core";
  const double prompt_to_bare = shares[2] / shares[3];
  std::printf("idle: the prompt takes %.2f times the bare poll\n", prompt_to_bare);
  EXPECT_LE(prompt_to_bare, kMaxPromptToBare);
  prompt.child.Kill();
  EndWithAKey(clock);
  EndWithAKey(viewer);
  // Every second after the first a whole click, though the sound rests in between.
  const std::vector<Sound> clicks = SoundsIn(dir_ / "clock.raw");
  EXPECT_GE(clicks.size(), 10u);
  for (const Sound& click : clicks) EXPECT_EQ(NotAClick(click), "");
}

// A machine of the test's own on the window host, in this process.
class WindowIdle : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    dir_ = testing::FreshDir("window-idle");
    ASSERT_TRUE(x_.Start(dir_));
    setenv("DISPLAY", x_.display().c_str(), 1);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", (dir_ / "speaker.raw").c_str(), 1);
    WindowOptions options;
    options.title = "window-idle";
    options.scale = 1;
    std::string error;
    host_ = OpenWindowHost(options, &error);
    ASSERT_TRUE(host_) << error;
    machine_ = std::make_unique<Machine>(*host_);
    machine_->bios.SetMode(0x12);
  }

  void TearDown() override {
    machine_.reset();
    host_.reset();
    unsetenv("DISPLAY");
  }

  std::filesystem::path dir_;
  testing::XServer x_;
  std::unique_ptr<Host> host_;
  std::unique_ptr<Machine> machine_;
};

// Polling the time and the keyboard as the clock does, for a second: every
// timer tick comes, each one seen after a few polls only (the host slept in
// between), none skipped. Under a loaded machine a late wake may skip one.
TEST_F(WindowIdle, EveryTickIsSeenWithFewRepeats) {
  if (kSanitized) GTEST_SKIP() << "timing is not measured under the sanitizers";
  std::vector<std::uint32_t> seen;
  std::size_t polls = 0;
  const auto end = Clock::now() + 1s;
  while (Clock::now() < end) {
    const DosTime t = machine_->dos.GetTime();
    const std::uint32_t now = ((t.hour * 60u + t.minute) * 60u + t.second) * 100u + t.hundredths;
    if (seen.empty() || seen.back() != now) seen.push_back(now);
    machine_->runtime.KeyWaiting();
    ++polls;
  }
  ASSERT_GE(seen.size(), 15u) << "the time of day hardly moved";
  std::size_t skipped = 0;
  for (std::size_t i = 1; i < seen.size(); ++i) {
    // A tick moves DOS's time on by 5 or 6 hundredths.
    const std::uint32_t step = (seen[i] + TimeSource::kDay - seen[i - 1]) % TimeSource::kDay;
    skipped += step <= 6 ? 0 : (step + 2) / 5 - 1;
  }
  EXPECT_LE(skipped, 1u) << "ticks skipped in " << seen.size();
  const double per_tick = static_cast<double>(polls) / static_cast<double>(seen.size());
  std::printf("%zu ticks, %.2f polls each, %zu skipped\n", seen.size(), per_tick, skipped);
  EXPECT_LE(per_tick, 4.0) << "the host does not sleep between ticks";
}

// The clock's click, a tone for each of two 1 ms pauses, sent as the tick
// is about to end: the pauses cost the program's thread no sleep of their
// own, yet the time read after them is the one read after a real pause,
// the new tick, though it came during the pauses.
TEST_F(WindowIdle, AClicksPausesAreSleptInTheNextWaitAndHideNoTick) {
  if (kSanitized) GTEST_SKIP() << "timing is not measured under the sanitizers";
  Runtime& rt = machine_->runtime;
  auto click = [&rt] {
    rt.SpeakerOn(2600);
    rt.Pause(1);
    rt.SpeakerOff();
    rt.SpeakerOn(500);
    rt.Pause(1);
    rt.SpeakerOff();
  };
  click();  // the sound device opens
  const std::string self = "/proc/self/task/" + std::to_string(::gettid());
  int sleeps = 0, early_reads = 0, rounds = 0;
  for (int i = 0; i < 10; ++i) {
    // To a millisecond before the next tick.
    machine_->dos.GetTime();
    const auto tick_at =
        Clock::now() + std::chrono::microseconds(machine_->time.MicrosecondsToNextTick());
    std::this_thread::sleep_until(tick_at - 1ms);
    const auto start = Clock::now();
    if (start >= tick_at) continue;  // woke too late to tell
    ++rounds;
    const auto before = Sleeps(self);
    click();
    const auto after = Sleeps(self);
    ASSERT_TRUE(before && after);
    sleeps += static_cast<int>(*after - *before);
    const DosTime t = machine_->dos.GetTime();
    const std::uint32_t read = ((t.hour * 60u + t.minute) * 60u + t.second) * 100u + t.hundredths;
    while (Clock::now() < start + 2ms) {
    }
    if (read != machine_->time.Now()) ++early_reads;
  }
  ASSERT_GE(rounds, 3) << "the test's sleeps hardly ever ended before the tick";
  EXPECT_EQ(sleeps, 0) << "the click's pauses were slept at once, in " << rounds << " clicks";
  EXPECT_EQ(early_reads, 0) << "the time read after a click missed the tick inside it, in "
                            << rounds << " clicks";
}

// Keys typed through the X server's test extension reach a program polling
// the keyboard (and sleeping between polls) within a frame.
TEST_F(WindowIdle, AKeyReachesThePollingProgramWithinAFrame) {
  if (kSanitized) GTEST_SKIP() << "timing is not measured under the sanitizers";
  // The X library and its test extension, looked up at run time: their
  // headers' macros do not mix with the test framework's names.
  void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  void* xtst = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
  if (x11 == nullptr || xtst == nullptr) GTEST_SKIP() << "no X library or no XTest";
  using OpenDisplay = void* (*)(const char*);
  using KeysymToKeycode = unsigned char (*)(void*, unsigned long);
  using Flush = int (*)(void*);
  using FakeKey = int (*)(void*, unsigned, int, unsigned long);
  const auto open_display = reinterpret_cast<OpenDisplay>(dlsym(x11, "XOpenDisplay"));
  const auto keycode_of = reinterpret_cast<KeysymToKeycode>(dlsym(x11, "XKeysymToKeycode"));
  const auto flush = reinterpret_cast<Flush>(dlsym(x11, "XFlush"));
  const auto close_display = reinterpret_cast<Flush>(dlsym(x11, "XCloseDisplay"));
  const auto fake_key = reinterpret_cast<FakeKey>(dlsym(xtst, "XTestFakeKeyEvent"));
  ASSERT_TRUE(open_display && keycode_of && flush && close_display && fake_key);
  void* display = open_display(x_.display().c_str());
  ASSERT_NE(display, nullptr);
  int status = -1;
  x_.Run("xdotool search --sync --name '^window-idle' windowfocus --sync", &status);
  ASSERT_EQ(status, 0) << "the window does not take the focus";
  const unsigned keycode = keycode_of(display, 'a');

  std::atomic<Clock::rep> sent{0};
  std::vector<double> latencies_ms;
  for (int i = 0; i < 5; ++i) {
    std::thread typist([&] {
      std::this_thread::sleep_for(200ms);
      sent = Clock::now().time_since_epoch().count();
      fake_key(display, keycode, 1, 0);
      fake_key(display, keycode, 0, 0);
      flush(display);
    });
    const auto give_up = Clock::now() + 5s;
    while (!machine_->runtime.KeyWaiting() && Clock::now() < give_up) {
    }
    const auto at = Clock::now();
    typist.join();
    ASSERT_LT(at, give_up) << "key " << i << " never came";
    const auto key = machine_->keyboard.Pop();
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(KeyChar(*key), 'a');
    latencies_ms.push_back(std::chrono::duration<double, std::milli>(at.time_since_epoch() -
                                                                     Clock::duration(sent.load()))
                               .count());
  }
  close_display(display);
  std::sort(latencies_ms.begin(), latencies_ms.end());
  std::printf("key latency: median %.2f ms, most %.2f ms\n", latencies_ms[2], latencies_ms[4]);
  EXPECT_LE(latencies_ms[2], 16.0) << "a frame is 16 ms";
  EXPECT_LE(latencies_ms[4], 100.0);
}

// The audio thread SDL started for the speaker, as a folder of /proc.
std::string AudioThread() {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    if (ReadAll(task.path() / "comm").rfind("SDLAudio", 0) == 0) return task.path().string();
  }
  return {};
}

// After a click the audio thread sleeps until the next tone instead of
// waking for every buffer of silence; the click after such a rest, played
// whole in its first buffer, and the first one, right after the device
// opened, both keep their whole length. The click is sent as the window host
// sends it: stamped with the program's time, its pauses not slept, and
// played when the program waits.
TEST(SpeakerSound, RestsWhileSilentAndPlaysWholeClicksAfter) {
  const std::filesystem::path dir = testing::FreshDir("speaker-rest");
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", (dir / "speaker.raw").c_str(), 1);
  auto click = [](SpeakerSound& sound) {
    const double at = Seconds();
    sound.Set(2600, at);
    sound.Set(0, at + 0.001);
    sound.Set(500, at + 0.001);
    sound.Set(0, at + 0.002);
    sound.Play();
  };
  {
    SpeakerSound sound;
    click(sound);
    std::this_thread::sleep_for(400ms);  // the click played, then a few buffers of silence
    const std::string thread = AudioThread();
    ASSERT_FALSE(thread.empty()) << "no audio thread";
    const auto before = Sleeps(thread);
    std::this_thread::sleep_for(500ms);  // 21 buffers of 23 ms
    const auto after = Sleeps(thread);
    ASSERT_TRUE(before && after);
    EXPECT_LE(*after - *before, 1) << "the audio thread woke while the speaker was silent";
    click(sound);
    std::this_thread::sleep_for(400ms);
    // Out of the rest, the click's buffer, and the two of silence after it.
    const auto rested = Sleeps(thread);
    ASSERT_TRUE(rested);
    EXPECT_LE(*rested - *after, 4) << "the audio thread woke more than the click needs";
    // A tone while the program computes, played at its glances at the
    // keyboard: it starts while it sounds, and keeps its length.
    const double tone_at = Seconds();
    sound.Set(1000, tone_at);
    while (Seconds() < tone_at + 0.2) {
      std::this_thread::sleep_for(8ms);
      sound.Play();
    }
    sound.Set(0, tone_at + 0.2);
    sound.Play();
    std::this_thread::sleep_for(400ms);
    sound.Close();
  }
  unsetenv("SDL_AUDIODRIVER");
  unsetenv("SDL_DISKAUDIOFILE");
  const std::vector<Sound> sounds = SoundsIn(dir / "speaker.raw");
  ASSERT_EQ(sounds.size(), 3u);
  for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(NotAClick(sounds[i]), "");
  EXPECT_NEAR(static_cast<double>(sounds[2].samples), 0.2 * kRate, 2.0);
}

}  // namespace
}  // namespace pcx16
