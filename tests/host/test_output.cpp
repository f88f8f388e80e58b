// Output files written whole or not at all: replacing, refusing and claimed
// names, links, devices, pipes and open descriptors, streams patched before
// they are finished, modes, and writes cut short or interrupted by signals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "output/output_file.h"
#include "output/temporaries.h"
#include "platform/host/run/end_signals.h"
#include "tests/support/test_host.h"

namespace pcx16 {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using testing::FreshDir;

Bytes ReadBytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

std::string ReadText(const fs::path& p) {
  const Bytes b = ReadBytes(p);
  return {b.begin(), b.end()};
}

std::span<const std::uint8_t> AsBytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::vector<std::string> Entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

mode_t Umask() {
  const mode_t m = ::umask(0);
  ::umask(m);
  return m;
}

mode_t ModeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

TEST(OutputFile, WritesWholeFilesAndLeavesWhatWasThereOnFailure) {
  const auto dir = FreshDir("output");
  const Bytes content = {1, 2, 3};
  std::string error;

  ASSERT_TRUE(WriteOutput(dir / "a.pcx", content, Existing::kRefuse, &error)) << error;
  EXPECT_EQ(ReadBytes(dir / "a.pcx"), content);
  EXPECT_EQ(ModeOf(dir / "a.pcx"), 0666 & ~Umask());

  // Someone's file is not replaced unless asked.
  EXPECT_FALSE(WriteOutput(dir / "a.pcx", Bytes{9}, Existing::kRefuse, &error));
  EXPECT_EQ(error, "cannot write " + (dir / "a.pcx").string() + ": the file exists already");
  EXPECT_EQ(ReadBytes(dir / "a.pcx"), content);
  ::chmod((dir / "a.pcx").c_str(), 0640);
  ASSERT_TRUE(WriteOutput(dir / "a.pcx", Bytes{9}, Existing::kReplace, &error));
  EXPECT_EQ(ReadBytes(dir / "a.pcx"), Bytes{9});
  EXPECT_EQ(ModeOf(dir / "a.pcx"), 0640u);  // a replaced file keeps its mode

  // A missing folder, a folder, no name, a full device, a loop of links: a
  // reason, and nothing left behind.
  fs::create_symlink("loop2", dir / "loop1");
  fs::create_symlink("loop1", dir / "loop2");
  struct Case {
    fs::path path;
    std::string error;
  };
  std::vector<Case> cases = {
      {dir / "none" / "b.pcx",
       "cannot write " + (dir / "none" / "b.pcx").string() + ": No such file or directory"},
      {dir, "cannot write " + dir.string() + ": it is a folder"},
      {"", "cannot write : no file name"},
      {dir / "loop1",
       "cannot write " + (dir / "loop1").string() + ": Too many levels of symbolic links"},
  };
  if (fs::exists("/dev/full"))
    cases.push_back({"/dev/full", "cannot write /dev/full: No space left on device"});
  for (const Case& c : cases) {
    for (const Existing existing : {Existing::kRefuse, Existing::kReplace}) {
      EXPECT_FALSE(WriteOutput(c.path, content, existing, &error)) << c.path;
      EXPECT_EQ(error, c.error);
    }
  }
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
  EXPECT_EQ(Entries(dir), (std::vector<std::string>{"a.pcx", "loop1", "loop2"}));
}

// Through links, to a file there or not yet there: the links stay, the file
// they end at gets the content.
TEST(OutputFile, ALinkKeepsPointingAtTheOutput) {
  const auto dir = FreshDir("output-links");
  { std::ofstream(dir / "a.pcx") << "older"; }
  fs::create_symlink("a.pcx", dir / "link.pcx");
  fs::create_symlink(dir / "link.pcx", dir / "chain.pcx");
  fs::create_directory(dir / "sub");
  fs::create_symlink("../new.pcx", dir / "sub" / "dangling.pcx");
  struct Case {
    fs::path through;
    fs::path lands;
  };
  const Case cases[] = {
      {dir / "link.pcx", dir / "a.pcx"},
      {dir / "chain.pcx", dir / "a.pcx"},
      {dir / "sub" / "dangling.pcx", dir / "new.pcx"},
  };
  std::string error;
  for (const Case& c : cases) {
    const std::string content = "through " + c.through.filename().string();
    ASSERT_TRUE(WriteOutput(c.through, AsBytes(content), Existing::kReplace, &error)) << error;
    EXPECT_TRUE(fs::is_symlink(c.through)) << c.through;
    EXPECT_EQ(ReadText(c.lands), content) << c.through;
  }
  // A link to a file there is refused as the file would be.
  EXPECT_FALSE(WriteOutput(dir / "chain.pcx", Bytes{1}, Existing::kRefuse, &error));
  EXPECT_EQ(error, "cannot write " + (dir / "chain.pcx").string() + ": the file exists already");
  EXPECT_EQ(Entries(dir),
            (std::vector<std::string>{"a.pcx", "chain.pcx", "link.pcx", "new.pcx", "sub"}));
  EXPECT_EQ(Entries(dir / "sub"), std::vector<std::string>{"dangling.pcx"});
}

// A file's stream may be rewound (a header filled in at the end); nothing
// carries the name until it is finished, and a given-up output leaves no
// trace.
TEST(OutputFile, AFileIsSeekableAndAppearsOnlyWhenFinished) {
  const auto dir = FreshDir("output-stream");
  std::string error;
  OutputFile out;
  ASSERT_TRUE(out.Open(dir / "s.wav", &error)) << error;
  ASSERT_TRUE(out.seekable());
  std::fputs("RIFF????WAVE data", out.stream());
  ASSERT_EQ(std::fseek(out.stream(), 4, SEEK_SET), 0);
  std::fputs("1234", out.stream());
  EXPECT_FALSE(fs::exists(dir / "s.wav"));
  ASSERT_TRUE(out.Finish(&error)) << error;
  EXPECT_EQ(ReadText(dir / "s.wav"), "RIFF1234WAVE data");

  { std::ofstream(dir / "kept.wav") << "older"; }
  {
    OutputFile given_up;
    ASSERT_TRUE(given_up.Open(dir / "kept.wav", &error)) << error;
    std::fputs("half", given_up.stream());
  }
  EXPECT_EQ(ReadText(dir / "kept.wav"), "older");
  EXPECT_FALSE(out.Finish(&error));  // finished already
  EXPECT_EQ(Entries(dir), (std::vector<std::string>{"kept.wav", "s.wav"}));
}

// A file made at the name while an output that refuses to replace is being
// written stays, and the output fails.
TEST(OutputFile, ARefusingOutputNeverReplacesAFileMadeMeanwhile) {
  const auto dir = FreshDir("output-race");
  std::string error;
  OutputFile out;
  ASSERT_TRUE(out.Open(dir / "p.png", Existing::kRefuse, &error)) << error;
  std::fputs("ours", out.stream());
  { std::ofstream(dir / "p.png") << "theirs"; }
  EXPECT_FALSE(out.Finish(&error));
  EXPECT_EQ(error, "cannot write " + (dir / "p.png").string() + ": the file exists already");
  EXPECT_EQ(ReadText(dir / "p.png"), "theirs");
  EXPECT_EQ(Entries(dir), std::vector<std::string>{"p.png"});
}

// A pipe, and a descriptor's name leading to a regular file: written where
// they stand, after what they hold, never replaced nor rewound.
TEST(OutputFile, PipesAndDescriptorsAreWrittenDirectly) {
  const auto dir = FreshDir("output-direct");
  std::string error;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] { received = ReadText(dir / "fifo"); });
  {
    OutputFile out;
    ASSERT_TRUE(out.Open(dir / "fifo", Existing::kRefuse, &error)) << error;
    EXPECT_FALSE(out.seekable());
    std::fputs("through the pipe", out.stream());
    EXPECT_TRUE(out.Finish(&error)) << error;
  }
  reader.join();
  EXPECT_EQ(received, "through the pipe");
  EXPECT_TRUE(fs::is_fifo(dir / "fifo"));

  { std::ofstream(dir / "console.txt") << "console text\n"; }
  const int fd = ::open((dir / "console.txt").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct stat before {
  }, after{};
  ASSERT_EQ(::fstat(fd, &before), 0);
  const fs::path name = "/proc/self/fd/" + std::to_string(fd);
  OutputFile out;
  ASSERT_TRUE(out.Open(name, Existing::kRefuse, &error)) << error;
  EXPECT_FALSE(out.seekable());
  std::fputs("snapshot", out.stream());
  EXPECT_TRUE(out.Finish(&error)) << error;
  ::close(fd);
  ASSERT_EQ(::stat((dir / "console.txt").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(ReadText(dir / "console.txt"), "console text\nsnapshot");
  EXPECT_EQ(Entries(dir), (std::vector<std::string>{"console.txt", "fifo"}));
}

// A regular file under /dev that names no descriptor (shared memory's
// /dev/shm) is replaced as any file is, never written after what it held.
TEST(OutputFile, ARegularFileUnderDevIsReplacedWhole) {
  const fs::path shm = "/dev/shm";
  if (!fs::is_directory(shm) || ::access(shm.c_str(), W_OK) != 0) GTEST_SKIP() << "no /dev/shm";
  const fs::path dir = shm / ("pcx16-output-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  ASSERT_TRUE(fs::create_directory(dir));
  std::string error;
  for (const std::string text : {"a first, longer text", "second"}) {
    EXPECT_TRUE(WriteOutput(dir / "out.txt", AsBytes(text), Existing::kReplace, &error)) << error;
    EXPECT_EQ(ReadText(dir / "out.txt"), text);
  }
  EXPECT_EQ(Entries(dir), std::vector<std::string>{"out.txt"});
  fs::remove_all(dir);
}

// A claimed name (the empty file a capture made for it) is filled; anything
// else found there instead stays as it is and the output fails; a capture
// given up gives its name up.
TEST(OutputFile, AClaimedNameIsFilledOnlyWhileItIsStillTheClaim) {
  const auto dir = FreshDir("output-claimed");
  const fs::path file = dir / "viewer-001.png";
  struct Case {
    const char* what;
    void (*meanwhile)(const fs::path& file);
    const char* left;  // what the name holds after; nullptr for nothing
    bool ok;
  };
  const Case cases[] = {
      {"still the claim", [](const fs::path&) {}, "picture", true},
      {"written over", [](const fs::path& f) { std::ofstream(f) << "theirs"; }, "theirs", false},
      {"another empty file",
       [](const fs::path& f) {
         const fs::path other = f.string() + ".other";
         std::ofstream{other};
         fs::rename(other, f);
       },
       "", false},
      {"a link now",
       [](const fs::path& f) {
         fs::remove(f);
         fs::create_symlink("elsewhere", f);
       },
       nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(file);
    std::ofstream{file};
    std::string error;
    OutputFile out;
    ASSERT_TRUE(out.Open(file, Existing::kClaimed, &error)) << error;
    std::fputs("picture", out.stream());
    c.meanwhile(file);
    EXPECT_EQ(out.Finish(&error), c.ok) << error;
    if (!c.ok) {
      EXPECT_EQ(error, "cannot write " + file.string() + ": someone else's file is there now");
    }
    if (c.left != nullptr) {
      EXPECT_EQ(ReadText(file), c.left);
    } else {
      EXPECT_TRUE(fs::is_symlink(file));
    }
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"viewer-001.png"});
  }

  // Given up, or not a claim when opened: the claim goes, anything else stays.
  fs::remove(file);
  std::ofstream{file};
  {
    OutputFile out;
    std::string error;
    ASSERT_TRUE(out.Open(file, Existing::kClaimed, &error)) << error;
    std::fputs("half", out.stream());
  }
  EXPECT_TRUE(Entries(dir).empty());
  { std::ofstream(file) << "theirs"; }
  std::string error;
  EXPECT_FALSE(WriteOutput(file, Bytes{1}, Existing::kClaimed, &error));
  EXPECT_EQ(error, "cannot write " + file.string() + ": someone else's file is there now");
  EXPECT_EQ(ReadText(file), "theirs");
}

// New files take the mode the umask leaves, also when threads make them at
// the same time (reading the umask means setting it for a moment).
TEST(OutputFile, NewFilesTakeTheUmaskAcrossThreads) {
  const auto dir = FreshDir("output-modes");
  const mode_t want = 0666 & ~Umask();
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        std::string error;
        const fs::path file = dir / (std::to_string(t) + "-" + std::to_string(i));
        if (!WriteOutput(file, Bytes{1}, Existing::kRefuse, &error) || ModeOf(file) != want)
          ++failures;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures, 0);
}

std::atomic<int> g_alarms{0};
void OnAlarm(int) { ++g_alarms; }

// Writes into a pipe a slow reader drains while a timer's signal, caught
// without restarting calls, keeps interrupting them: every byte arrives
// once, in order.
TEST(OutputFile, InterruptedAndShortWritesLoseNothing) {
  const auto dir = FreshDir("output-eintr");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::string content(1 << 21, '\0');
  for (std::size_t i = 0; i < content.size(); ++i)
    content[i] = static_cast<char>((i * 131 + i / 4099) & 0xFF);

  struct sigaction action {
  }, saved{};
  action.sa_handler = OnAlarm;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(::sigaction(SIGALRM, &action, &saved), 0);
  std::string received;
  std::thread reader([&] {
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &alarm, nullptr);
    const int fd = ::open((dir / "fifo").c_str(), O_RDONLY | O_CLOEXEC);
    char buffer[4096];
    for (ssize_t n; fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
      received.append(buffer, static_cast<std::size_t>(n));
      ::usleep(50);
    }
    if (fd >= 0) ::close(fd);
  });
  g_alarms = 0;
  const itimerval every{{0, 200}, {0, 200}};
  ::setitimer(ITIMER_REAL, &every, nullptr);
  std::string error;
  const bool ok = WriteOutput(dir / "fifo", AsBytes(content), Existing::kReplace, &error);
  const itimerval stop{};
  ::setitimer(ITIMER_REAL, &stop, nullptr);
  reader.join();
  ::sigaction(SIGALRM, &saved, nullptr);
  EXPECT_TRUE(ok) << error;
  EXPECT_GT(g_alarms, 0);
  EXPECT_TRUE(received == content) << received.size() << " bytes of " << content.size();
}

// The runner's early look at an output's place.
TEST(OutputFile, ANameThatFitsHasATemporaryNameThatFits) {
  const auto dir = FreshDir("long-names");
  for (const std::size_t length : {200u, 247u, 248u, 251u, 255u}) {
    SCOPED_TRACE(length);
    const std::string name(length, 'n');
    std::string error;
    EXPECT_TRUE(WriteOutput(dir / name, AsBytes("x"), Existing::kRefuse, &error)) << error;
    EXPECT_EQ(ReadText(dir / name), "x");
    // Again over it: the temporary is cut from the same long name.
    EXPECT_TRUE(WriteOutput(dir / name, AsBytes("y"), Existing::kReplace, &error)) << error;
    EXPECT_EQ(ReadText(dir / name), "y");
    fs::remove(dir / name);
  }
  EXPECT_TRUE(Entries(dir).empty());
}

// A child process with an output and a scratch folder under way, ended in
// one of the ways that do not unwind: what it made goes, what was there
// stays.
TEST(Temporaries, AnEndThatCannotUnwindLeavesNothingOfTheRuns) {
  enum class End { kAbort, kCrash, kSecondSignal, kFirstSignalWhenItEnds };
  struct Case {
    const char* what;
    End end;
    int signal;
  };
  std::vector<Case> cases = {
      {"abort", End::kAbort, SIGABRT},
      {"second SIGTERM", End::kSecondSignal, SIGTERM},
      {"first SIGINT where it ends the run", End::kFirstSignalWhenItEnds, SIGINT},
  };
#if !defined(__SANITIZE_ADDRESS__) && !defined(__has_feature)
  cases.push_back({"crash", End::kCrash, SIGSEGV});
#elif defined(__has_feature)
#if !__has_feature(address_sanitizer)
  cases.push_back({"crash", End::kCrash, SIGSEGV});
#endif
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto dir = FreshDir("unwound");
    std::ofstream(dir / "theirs.txt") << "kept";
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      RemoveTemporariesOnCrash();
      CatchEndSignals(c.end == End::kFirstSignalWhenItEnds);
      OutputFile out;
      std::string error;
      if (!out.Open(dir / "picture.png", Existing::kRefuse, &error)) ::_exit(3);
      std::fputs("half", out.stream());
      std::fflush(out.stream());
      ::mkdir((dir / "scratch").c_str(), 0700);
      const Temporary folder((dir / "scratch").string(), Temporary::Kind::kFolder);
      std::ofstream(dir / "scratch/text") << "made";
      const Temporary text((dir / "scratch/text").string(), Temporary::Kind::kFile);
      if (c.end == End::kAbort) std::abort();
      if (c.end == End::kCrash) std::raise(SIGSEGV);
      std::raise(c.signal);
      if (c.end == End::kSecondSignal) std::raise(c.signal);
      ::_exit(4);  // still running: the signals did not end it
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), c.signal);
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"theirs.txt"});
    EXPECT_EQ(ReadText(dir / "theirs.txt"), "kept");
  }
}

// A regular file is one however it is named: through /proc/self/cwd or
// /dev/shm it follows the temporary-file rules, and only a descriptor's own
// name (/dev/stdout, /proc/self/fd/N) is written where it stands.
TEST(OutputFile, AFileNamedThroughProcIsStillAFile) {
  const auto dir = FreshDir("through-proc");
  const fs::path cwd = fs::current_path();
  fs::current_path(dir);
  std::ofstream("old.pcx") << "old bytes";
  std::string error;
  EXPECT_FALSE(WriteOutput("/proc/self/cwd/old.pcx", AsBytes("new"), Existing::kRefuse, &error));
  EXPECT_EQ(error, "cannot write /proc/self/cwd/old.pcx: the file exists already");
  EXPECT_EQ(ReadText("old.pcx"), "old bytes");
  EXPECT_TRUE(WriteOutput("/proc/self/cwd/old.pcx", AsBytes("new"), Existing::kReplace, &error))
      << error;
  EXPECT_EQ(ReadText("old.pcx"), "new");
  // A descriptor of the process's own, opened on a regular file, is written
  // after what it holds.
  const int fd = ::open("held.txt", O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "a", 1), 1);
  const std::string name = "/proc/self/fd/" + std::to_string(fd);
  EXPECT_TRUE(WriteOutput(name, AsBytes("b"), Existing::kRefuse, &error)) << error;
  ::close(fd);
  EXPECT_EQ(ReadText("held.txt"), "ab");
  fs::current_path(cwd);
  EXPECT_EQ(Entries(dir), (std::vector<std::string>{"held.txt", "old.pcx"}));
}

TEST(CheckOutputPath, RefusesOnlyPlacesNoOutputCanBeMade) {
  const auto dir = FreshDir("output-check");
  fs::create_directory(dir / "folder");
  fs::create_symlink("absent/x.png", dir / "into-absent.png");
  fs::create_symlink("new.png", dir / "dangling.png");
  struct Case {
    fs::path path;
    std::string error;  // empty when the output can be made
  };
  const Case cases[] = {
      {dir / "new.png", ""},
      {dir / "dangling.png", ""},
      {"/dev/null", ""},
      {dir / "folder", (dir / "folder").string() + " is a folder"},
      {dir / "absent" / "s.png", "cannot write " + (dir / "absent" / "s.png").string() +
                                     ": no folder " + (dir / "absent").string()},
      {dir / "into-absent.png", "cannot write " + (dir / "into-absent.png").string() +
                                    ": no folder " + (dir / "absent").string()},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(CheckOutputPath(c.path, &error), c.error.empty()) << c.path;
    EXPECT_EQ(error, c.error) << c.path;
  }
  EXPECT_EQ(Entries(dir), (std::vector<std::string>{"dangling.png", "folder", "into-absent.png"}));
}

}  // namespace
}  // namespace pcx16
