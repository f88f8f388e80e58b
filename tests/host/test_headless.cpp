// The headless host driven in-process: keys from a script as the BIOS buffer
// has room, directives in order, waits, the end of the script, console output,
// snapshots and the speaker's WAV file; and the runner's choice of host.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#ifndef _WIN32
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#endif

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>

#include "platform/host/headless/host_headless.h"
#include "platform/host/outputs/snapshot.h"
#include "platform/host/run/program.h"
#include "platform/runtime/machine.h"
#include "tests/support/run_program.h"
#include "tests/support/system_fixtures.h"
#include "tests/support/test_host.h"

namespace pcx16 {
namespace {

using testing::FreshDir;

std::vector<ScriptEvent> Script(std::string_view text) {
  std::vector<ScriptEvent> events;
  KeyScriptError error;
  EXPECT_TRUE(ParseKeyScript(text, events, error)) << error.message;
  return events;
}

// A headless host writing to a string, and a fresh machine on it.
struct Headless {
  explicit Headless(std::string_view script, HeadlessOptions options = {})
      : host((options.script = Script(script), std::move(options)), out),
        machine(host, MachineConfig{}) {}
  int Run(const ProgramMain& main) { return RunOnMachine(machine, main); }

  std::ostringstream out;
  HeadlessHost host;
  Machine machine;
};

TEST(Headless, KeysGoInOnlyAsTheBufferHasRoom) {
  Headless h("abcdefghijklmnopqrst");
  std::vector<std::size_t> sizes;
  std::string typed;
  const int code = h.Run([&](Machine& m) {
    for (int i = 0; i < 20; ++i) {
      m.bios.KeyAvailable();
      sizes.push_back(m.keyboard.Size());
      typed.push_back(static_cast<char>(KeyChar(m.bios.ReadKey())));
    }
    m.runtime.ReadKeystroke();  // nothing left: the run ends
  });
  EXPECT_EQ(typed, "abcdefghijklmnopqrst");
  const std::vector<std::size_t> want = {15, 15, 15, 15, 15, 15, 14, 13, 12, 11,
                                         10, 9,  8,  7,  6,  5,  4,  3,  2,  1};
  EXPECT_EQ(sizes, want);
  EXPECT_EQ(code, 255);
}

TEST(Headless, ADirectiveIsReachedWhenTheKeysBeforeItAreTaken) {
  const auto dir = FreshDir("directive");
  const auto file = dir / "s.png";
  Headless h("ab{snapshot " + file.string() + "}c");
  const int code = h.Run([&](Machine& m) {
    m.bios.SetMode(0x12);
    EXPECT_TRUE(m.bios.KeyAvailable());
    EXPECT_EQ(m.keyboard.Size(), 2u);  // c waits behind the snapshot
    m.bios.ReadKey();
    m.bios.ReadKey();
    m.vga.plane(0)[0] = 0x80;  // pixel (0, 0) gets colour 1
    m.dos.GetTime();           // reading the time is not a look at the keyboard
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(m.bios.KeyAvailable());
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(KeyChar(m.bios.ReadKey()), 'c');
    m.vga.plane(0)[0] = 0xC0;  // after the snapshot: not in it
  });
  EXPECT_EQ(code, 0);
  IndexedFrame shot;
  std::string error;
  ASSERT_TRUE(ReadPng(file, shot, &error)) << error;
  ASSERT_EQ(shot.width, 640);
  EXPECT_EQ(shot.pixels[0], 1);
  EXPECT_EQ(shot.pixels[1], 0);
}

TEST(Headless, AWaitHoldsTheKeysAfterItUnderVirtualTime) {
  Headless h("{wait 2}x");
  h.machine.time.SetVirtual(1000);
  std::uint32_t found_at = 0;
  std::uint32_t polls = 0;
  h.Run([&](Machine& m) {
    while (!m.runtime.KeyWaiting()) ++polls;
    found_at = m.time.Now();
    EXPECT_EQ(m.runtime.ReadKeystroke(), 'x');
  });
  // The wait is reached at the first look, at 00:00:10.05 (the start's first
  // tick); the first tick 200 hundredths on reads 12.08, 37 ticks later.
  EXPECT_EQ(found_at, 1208u);
  EXPECT_EQ(polls, 38u);
}

TEST(Headless, WaitsOneAfterTheOtherAddUpWhateverTheTicks) {
  struct Case {
    const char* script;
    std::uint32_t found_at;
  };
  // Reached at 00:00:10.05; 2 s on is 12.05, first read at the tick of 12.08,
  // however the waits cut the time.
  const Case cases[] = {
      {"{wait 2}x", 1208},
      {"{wait 0.5}{wait 0.5}{wait 0.5}{wait 0.5}x", 1208},
      {"{wait 0.07}{wait 0.07}{wait 0.07}{wait 1.79}x", 1208},
  };
  for (const Case& c : cases) {
    Headless h(c.script);
    h.machine.time.SetVirtual(1000);
    std::uint32_t found_at = 0;
    h.Run([&](Machine& m) {
      while (!m.runtime.KeyWaiting()) {
      }
      found_at = m.time.Now();
      m.runtime.ReadKeystroke();
    });
    EXPECT_EQ(found_at, c.found_at) << c.script;
  }
}

TEST(Headless, ABlockingReadJumpsVirtualTimeToTheEndOfTheWait) {
  Headless h("{wait 1.5}x{wait 0.25}y");
  h.machine.time.SetVirtual(TimeSource::kDay - 50);  // the wait crosses midnight
  std::vector<std::uint32_t> times;
  h.Run([&](Machine& m) {
    EXPECT_EQ(m.runtime.ReadKeystroke(), 'x');
    times.push_back(m.time.Now());
    EXPECT_EQ(m.runtime.ReadKeystroke(), 'y');
    times.push_back(m.time.Now());
  });
  // From 23:59:59.52 (the start's first tick) to the first ticks past each wait.
  EXPECT_EQ(times, (std::vector<std::uint32_t>{104, 131}));
}

TEST(Headless, ABlockingReadWaitsInRealTime) {
  Headless h("{wait 0.3}x");
  const auto start = std::chrono::steady_clock::now();
  h.Run([&](Machine& m) { EXPECT_EQ(m.runtime.ReadKeystroke(), 'x'); });
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  EXPECT_GE(ms, 250);
  EXPECT_LT(ms, 2000);
}

TEST(Headless, AUsedUpScriptEndsABlockingReadAsCtrlBreak) {
  Headless h("a");
  const int code = h.Run([&](Machine& m) {
    EXPECT_EQ(m.runtime.ReadKeystroke(), 'a');
    m.runtime.ReadKeystroke();
    ADD_FAILURE() << "the second read returned";
  });
  EXPECT_EQ(code, 255);
  EXPECT_EQ(h.out.str(), "^C\r\n");
}

TEST(Headless, AUsedUpScriptEndsKeyWaitingAfterOneSecond) {
  Headless h("k");
  h.machine.time.SetVirtual(500);
  std::uint32_t empty_from = 0;
  const int code = h.Run([&](Machine& m) {
    EXPECT_TRUE(m.runtime.KeyWaiting());
    m.runtime.ReadKeystroke();
    empty_from = m.time.Now();
    for (;;) m.runtime.KeyWaiting();
  });
  EXPECT_EQ(code, 255);
  const std::uint32_t waited = h.machine.time.Now() - empty_from;
  EXPECT_GE(waited, 100u);
  EXPECT_LE(waited, 106u);  // within a tick
}

TEST(Headless, CtrlBreakDirectiveEndsTheProgram) {
  Headless h("ab{Ctrl-Break}c");
  std::string typed;
  const int code = h.Run([&](Machine& m) {
    for (;;) typed.push_back(static_cast<char>(m.runtime.ReadKeystroke()));
  });
  EXPECT_EQ(code, 255);
  EXPECT_EQ(typed, "ab");
}

TEST(Headless, ConsoleOutputIsUtf8ByteForByte) {
  Headless h("caf\xC3\xA9\n");
  const int code = h.Run([&](Machine& m) {
    m.runtime.ClearScreen();
    m.runtime.PlaceCursor(10, 2);
    m.runtime.Write("Nom de l'image \x85 voir \x82\x01\xB0\xFE: ");
    PString<255> name;
    m.runtime.ReadLine(name);
    m.runtime.WriteLine("lu");
    m.runtime.Write("\n\r\t");
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(h.out.str(),
            "Nom de l'image \xC3\xA0 voir \xC3\xA9\x01\xE2\x96\x91\xE2\x96\xA0: "
            "caf\xC3\xA9\r\nlu\r\n\n\r\t");
}

TEST(Headless, SnapshotAtGraphicsEndAndFailuresThatLetTheRunGoOn) {
  const auto dir = FreshDir("graphics-end");
  HeadlessOptions options;
  options.snapshot_at_graphics_end = dir / "end.png";
  Headless h("{snapshot " + (dir / "no" / "such.png").string() + "}", std::move(options));
  const int code = h.Run([&](Machine& m) {
    InitGraphics(m);
    m.graph.SetColor(13);
    m.graph.Line(0, 0, 9, 0);
    m.bios.KeyAvailable();  // reaches the snapshot that cannot be written
  });
  EXPECT_EQ(code, 0);
  ASSERT_EQ(h.host.problems().size(), 1u);
  EXPECT_NE(h.host.problems()[0].find("such.png"), std::string::npos);
  // The run then ends with 2 where the program ended with 0, with its own code otherwise.
  EXPECT_EQ(h.host.RunExitCode(0), 2);
  EXPECT_EQ(h.host.RunExitCode(255), 255);
  IndexedFrame shot;
  std::string error;
  ASSERT_TRUE(ReadPng(dir / "end.png", shot, &error)) << error;
  EXPECT_EQ(shot.width, 640);
  EXPECT_EQ(shot.pixels[9], 13);
  EXPECT_EQ(shot.pixels[10], 0);
}

// The 16-bit little-endian samples of a WAV file, after checking its header.
std::vector<std::int16_t> ReadWav(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string b((std::istreambuf_iterator<char>(in)), {});
  auto u16 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at]) |
                                      (static_cast<std::uint8_t>(b[at + 1]) << 8));
  };
  auto u32 = [&](std::size_t at) { return u16(at) | (u16(at + 2) << 16); };
  EXPECT_GE(b.size(), 44u);
  if (b.size() < 44) return {};
  EXPECT_EQ(b.substr(0, 4), "RIFF");
  EXPECT_EQ(u32(4), b.size() - 8);
  EXPECT_EQ(b.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(u32(16), 16u);
  EXPECT_EQ(u16(20), 1u);  // PCM
  EXPECT_EQ(u16(22), 1u);  // mono
  EXPECT_EQ(u32(24), 44100u);
  EXPECT_EQ(u32(28), 88200u);
  EXPECT_EQ(u16(32), 2u);
  EXPECT_EQ(u16(34), 16u);
  EXPECT_EQ(b.substr(36, 4), "data");
  EXPECT_EQ(u32(40), b.size() - 44);
  std::vector<std::int16_t> samples;
  for (std::size_t at = 44; at + 1 < b.size(); at += 2)
    samples.push_back(static_cast<std::int16_t>(u16(at)));
  return samples;
}

TEST(Headless, SpeakerWavHoldsTonesAndTheSilenceBetween) {
  const auto dir = FreshDir("wav");
  HeadlessOptions options;
  options.speaker_wav = dir / "sound.wav";
  Headless h("", std::move(options));
  h.machine.time.SetVirtual(0);
  std::uint16_t hh, mm, ss, cc;
  const auto start = std::chrono::steady_clock::now();
  h.Run([&](Machine& m) {
    m.runtime.TimeOfDay(hh, mm, ss, cc);  // no silence before the first tone
    m.runtime.SpeakerOn(2600);
    m.runtime.Pause(1);
    m.runtime.SpeakerOff();
    for (int i = 0; i < 10; ++i) m.runtime.TimeOfDay(hh, mm, ss, cc);
    m.runtime.Pause(1000);  // nothing sounds: no tone from this
    m.runtime.SpeakerOn(500);
    m.runtime.Pause(1);
    m.runtime.SpeakerOff();
    m.runtime.TimeOfDay(hh, mm, ss, cc);  // no silence after the last tone
  });
  // Under virtual time the pauses return at once.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));

  const std::vector<std::int16_t> s = ReadWav(dir / "sound.wav");
  EXPECT_EQ(s.size(), h.host.sound_samples());
  std::size_t first = 0;
  while (first < s.size() && s[first] != 0) ++first;
  EXPECT_TRUE(first == 44 || first == 45) << first;
  // 2600 Hz sounds at 2605 Hz (divisor 458): a half period is 8.5 samples;
  // the wave starts high.
  for (std::size_t i = 0; i < first; ++i) {
    const bool high = (i * 2 * 2605 / 44100) % 2 == 0;  // 1193181 div 458
    EXPECT_EQ(s[i] > 0, high) << i;
    EXPECT_NE(s[i], 0);
  }
  std::size_t silent = 0;
  while (first + silent < s.size() && s[first + silent] == 0) ++silent;
  EXPECT_EQ(silent, 23814u);  // ten ticks of the time of day: 54 hundredths
  const std::size_t second = s.size() - first - silent;
  EXPECT_TRUE(second == 44 || second == 45) << second;
  for (std::size_t i = first + silent; i < s.size(); ++i) EXPECT_GT(s[i], 0) << i;  // 500 Hz
}

// The runner reads the variables, standard input and output in-process here.
class RunProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : {"PCX16_DISPLAY", "PCX16_KEYS", "PCX16_TIME", "PCX16_SNAPSHOT",
                          "PCX16_SPEAKER", "PCX16_SCALE"})
      testing::SetVariable(v, nullptr);
    testing::SetVariable("PCX16_DISPLAY", "headless");
  }
  // The input is standard input's file for the run.
  int Run(const ProgramMain& main, const std::string& input = "") {
    const auto file = FreshDir("stdin") / "input.txt";
    { std::ofstream(file, std::ios::binary) << input; }
    const int saved_in = ::dup(STDIN_FILENO);
    const int in = ::open(file.string().c_str(), O_RDONLY);
    ::dup2(in, STDIN_FILENO);
    ::close(in);
    std::ostringstream out, err;
    auto* old_out = std::cout.rdbuf(out.rdbuf());
    auto* old_err = std::cerr.rdbuf(err.rdbuf());
    const int code = RunProgram("prog", main);
    ::dup2(saved_in, STDIN_FILENO);
    ::close(saved_in);
    std::cout.rdbuf(old_out);
    std::cerr.rdbuf(old_err);
    stdout_text = out.str();
    stderr_text = err.str();
    return code;
  }
  std::string stdout_text, stderr_text;
};

TEST_F(RunProgramTest, HeadlessTakesKeysFromStandardInputOrTheKeyFile) {
  auto echo = [](Machine& m) {
    PString<15> s;
    m.runtime.ReadLine(s);
    std::string line = "[";
    line += s.view();
    m.runtime.WriteLine(line + "]");
  };
  EXPECT_EQ(Run(echo, "h\xC3\xA9\r\n"), 0);
  EXPECT_EQ(stdout_text, "h\xC3\xA9\r\n[h\xC3\xA9]\r\n");

  const auto dir = FreshDir("keys");
  { std::ofstream(dir / "keys.txt") << "abc{Enter}"; }
  testing::SetVariable("PCX16_KEYS", (dir / "keys.txt").string().c_str());
  EXPECT_EQ(Run(echo, "ignored\n"), 0);
  EXPECT_EQ(stdout_text, "abc\r\n[abc]\r\n");
}

TEST_F(RunProgramTest, VirtualTimeFromTheVariable) {
  testing::SetVariable("PCX16_TIME", "23:59:59.99");
  std::uint16_t h = 0, m = 0, s = 0, c = 0, h2 = 0, c2 = 0;
  EXPECT_EQ(Run([&](Machine& mc) {
              mc.runtime.TimeOfDay(h, m, s, c);
              mc.runtime.TimeOfDay(h2, m, s, c2);
            }),
            0);
  EXPECT_EQ(h, 23);
  EXPECT_EQ(c, 94);  // the day's last tick
  EXPECT_EQ(h2, 0);  // one tick later: midnight
  EXPECT_EQ(c2, 0);
}

TEST_F(RunProgramTest, RefusesBadSettingsBeforeTheProgramStarts) {
  struct Case {
    const char* variable;
    const char* value;
    const char* input;
    const char* message_part;
  };
  const Case cases[] = {
      {"PCX16_DISPLAY", "vga", "", "PCX16_DISPLAY"},
      {"PCX16_TIME", "25:00:00", "", "PCX16_TIME"},
      {"PCX16_TIME", "12:00", "", "PCX16_TIME"},
      {"PCX16_TIME", "", "x\n{Bogus}", "line 2, column 1"},  // empty: not set
      {"PCX16_KEYS", "/nonexistent/keys.txt", "", "/nonexistent/keys.txt"},
  };
  for (const Case& c : cases) {
    SetUp();
    testing::SetVariable(c.variable, c.value);
    bool ran = false;
    EXPECT_EQ(Run([&](Machine&) { ran = true; }, c.input), 2) << c.variable << "=" << c.value;
    EXPECT_FALSE(ran) << c.variable;
    EXPECT_NE(stderr_text.find(c.message_part), std::string::npos)
        << c.variable << ": " << stderr_text;
    EXPECT_EQ(stdout_text, "");
  }
}

TEST_F(RunProgramTest, NoDisplayForTheWindowTellsHowToRunHeadless) {
  testing::SetVariable("PCX16_DISPLAY", nullptr);
  const char* display = std::getenv("DISPLAY");
  const std::string saved = display ? display : "";
  testing::SetVariable("DISPLAY", nullptr);
  testing::SetVariable("WAYLAND_DISPLAY", nullptr);
  testing::SetVariable("SDL_VIDEODRIVER", "x11");
  bool ran = false;
  const int code = Run([&](Machine&) { ran = true; });
  testing::SetVariable("SDL_VIDEODRIVER", nullptr);
  if (!saved.empty()) testing::SetVariable("DISPLAY", saved.c_str());
  EXPECT_EQ(code, 1);
  EXPECT_FALSE(ran);
  EXPECT_NE(stderr_text.find("PCX16_DISPLAY=headless"), std::string::npos) << stderr_text;
}

// The whole path through a built program: variables, standard input as the key
// script, standard output, exit codes.
TEST(HeadlessBinary, ViewerRunsWithoutAWindow) {
  const std::filesystem::path viewer = testing::Built("viewer");
  if (!std::filesystem::exists(viewer)) GTEST_SKIP() << "viewer is not built";
  const auto dir = FreshDir("binary");
  testing::ProcessResult last;
  auto run = [&](std::vector<std::pair<std::string, std::optional<std::string>>> env,
                 const std::string& keys) {
    testing::Process p;
    p.argv = {viewer.string()};
    p.env = {{"PCX16_KEYS", std::nullopt}};
    p.env.insert(p.env.end(), env.begin(), env.end());
    p.dir = dir;
    p.input = keys;
    last = testing::RunProcess(p);
    return last.code;
  };
  auto read = [&](const char* stream) {
    return std::string(stream) == "out" ? last.out : last.err;
  };

  // No picture of that name; the script ends while the viewer waits for its key.
  EXPECT_EQ(run({{"PCX16_DISPLAY", "headless"}, {"PCX16_TIME", "08:00:00"}}, "absent\n"), 255);
  const std::string out = read("out");
  EXPECT_NE(out.find("charger(sans extention) ?\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\xC3\xA0"), std::string::npos);  // à, as UTF-8
  EXPECT_EQ(out.substr(out.size() - 12), "absent\r\n^C\r\n");
  // Only the host's note on the missing picture.
  EXPECT_EQ(testing::Slashes(read("err")),
            testing::Slashes("absent.pcx: no such file in " + dir.string() + "\n"));

  EXPECT_EQ(run({{"PCX16_DISPLAY", "headless"}}, "{F13}"), 2);
  EXPECT_NE(read("err").find("{F13}"), std::string::npos);
  EXPECT_EQ(read("out"), "");
  EXPECT_EQ(run({{"PCX16_DISPLAY", "tty"}}, ""), 2);
  EXPECT_EQ(run({{"PCX16_DISPLAY", "headless"}, {"PCX16_TIME", "7h"}}, ""), 2);
}

// --- Keys typed at a terminal --------------------------------------------------

#ifdef _WIN32
TEST(HeadlessTerminal, KeysReachTheProgramAsTheyAreTyped) {
  GTEST_SKIP() << "types at a pseudo-terminal, which Windows consoles are not";
}
#else

// The viewer run headless on a pseudo-terminal: each key reaches it as it is
// typed and its echo comes back at once; the terminal is raw meanwhile and
// back as it was after every end: the program's own, Ctrl-C typed, SIGTERM.
class Terminal {
 public:
  explicit Terminal(const std::filesystem::path& dir) {
    pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      if (::chdir(dir.c_str()) != 0) ::_exit(126);
      ::unsetenv("PCX16_KEYS");
      ::setenv("PCX16_DISPLAY", "headless", 1);
      const std::string viewer = std::string(PCX16_BIN_DIR) + "/viewer";
      ::execl(viewer.c_str(), viewer.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~Terminal() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
  }
  bool started() const { return pid_ > 0; }
  // The output so far, waiting up to 30 s for text to appear in it.
  bool WaitFor(std::string_view text) {
    for (int i = 0; i < 3000 && output.find(text) == std::string::npos; ++i) Read(10);
    return output.find(text) != std::string::npos;
  }
  void Type(std::string_view keys) {
    EXPECT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  // Types the key every tenth of a second until the program ends; its code.
  int TypeUntilTheEnd(char key) { return Wait(&key); }
  // The terminal's settings, shared by both ends of the pair.
  tcflag_t local_flags() const {
    struct termios t {};
    ::tcgetattr(master_, &t);
    return t.c_lflag;
  }
  void Signal(int sig) { ::kill(pid_, sig); }
  // The program's exit code, waiting up to 30 s; -1 if it has not ended.
  int Wait(const char* key = nullptr) {
    int status = 0;
    for (int i = 0; i < 300; ++i) {
      Read(100);
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        ended_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (key != nullptr && ::write(master_, key, 1) != 1) break;
    }
    return -1;
  }
  std::string output;

 private:
  void Read(int ms) {
    struct pollfd p {
      master_, POLLIN, 0
    };
    if (::poll(&p, 1, ms) <= 0) return;
    char buf[4096];
    const ssize_t n = ::read(master_, buf, sizeof buf);
    if (n > 0) {
      output.append(buf, static_cast<std::size_t>(n));
    } else {
      // The program has closed the terminal but may not have ended yet: a
      // hung-up terminal polls ready at once, so give the end its time.
      ::poll(nullptr, 0, ms);
    }
  }
  int master_ = -1;
  pid_t pid_ = -1;
  bool ended_ = false;
};

TEST(HeadlessTerminal, KeysReachTheProgramAsTheyAreTyped) {
  const std::filesystem::path viewer = std::filesystem::path(PCX16_BIN_DIR) / "viewer";
  if (!std::filesystem::exists(viewer)) GTEST_SKIP() << "viewer is not built";
  const auto dir = FreshDir("terminal");
  std::filesystem::copy_file(std::filesystem::path(PCX16_SOURCE_DIR) / "pictures" / "mire.pcx",
                             dir / "mire.pcx");
  struct Case {
    const char* what;
    std::function<int(Terminal&)> end;  // the exit code
    int code;
  };
  const Case cases[] = {
      {"a key after the picture",
       [](Terminal& t) {
         t.Type("\r");
         return t.TypeUntilTheEnd(' ');
       },
       0},
      {"Ctrl-C typed",
       [](Terminal& t) {
         t.Type("\x03");
         return t.Wait();
       },
       255},
      {"SIGTERM",
       [](Terminal& t) {
         t.Signal(SIGTERM);
         return t.Wait();
       },
       255},
  };
  for (const Case& c : cases) {
    Terminal t(dir);
    ASSERT_TRUE(t.started());
    const tcflag_t cooked = t.local_flags();
    ASSERT_TRUE(t.WaitFor("charger(sans extention) ?")) << t.output;
    // Raw while the program runs: no line editing or echo of the terminal's own.
    EXPECT_EQ(t.local_flags() & (ICANON | ECHO), 0u) << c.what;
    EXPECT_NE(t.local_flags() & ISIG, 0u) << c.what;
    // Each key is echoed by the program's line editor before the line ends;
    // Backspace and a cursor key's sequence come as keys too.
    t.Type("mx");
    EXPECT_TRUE(t.WaitFor("mx")) << c.what << ": " << t.output;
    t.Type("\x7F\x1B[Dire");
    EXPECT_TRUE(t.WaitFor("mx\b \bire")) << c.what << ": " << t.output;
    EXPECT_EQ(c.end(t), c.code) << c.what << ": " << t.output;
    EXPECT_EQ(t.local_flags() & (ICANON | ECHO | ISIG), cooked & (ICANON | ECHO | ISIG)) << c.what;
  }
}

#endif

}  // namespace
}  // namespace pcx16
