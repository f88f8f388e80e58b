// A quiet idle: the clock polling the time of day, and the viewer waiting for
// its key, run in a real X server (Xvfb) in the window host for ten seconds
// each; the processor time they take, read from /proc, stays below 3% of one
// core. A key then ends each, which shows it was in its loop all along.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_host.h"

namespace pcx16 {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kSettle = 3s;    // start-up: window, picture, first frames
constexpr auto kMeasure = 10s;  // the idle time measured
constexpr double kMaxShare = 0.03;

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

bool OnPath(const std::string& tool) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (!dir.empty() && access((dir + "/" + tool).c_str(), X_OK) == 0) return true;
  }
  return false;
}

std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class Child {
 public:
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { Kill(); }

  void Start(const std::vector<std::string>& argv, const std::vector<std::string>& set_env,
             const std::vector<std::string>& unset_env, const std::filesystem::path& dir,
             const std::filesystem::path& out, int extra_fd = -1) {
    code_.reset();
    pid_ = fork();
    if (pid_ != 0) return;
    if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(126);
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (o < 0) _exit(126);
    dup2(o, 1);
    dup2(o, 2);
    const int in = open("/dev/null", O_RDONLY);
    if (in >= 0) dup2(in, 0);
    if (extra_fd >= 0) dup2(extra_fd, 3);
    for (const auto& name : unset_env) unsetenv(name.c_str());
    for (const auto& kv : set_env) {
      const auto eq = kv.find('=');
      setenv(kv.substr(0, eq).c_str(), kv.substr(eq + 1).c_str(), 1);
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }

  std::optional<int> Wait(std::chrono::milliseconds timeout) {
    if (code_) return code_;
    if (pid_ <= 0) return std::nullopt;
    const auto end = Clock::now() + timeout;
    do {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return code_;
      }
      std::this_thread::sleep_for(20ms);
    } while (Clock::now() < end);
    return std::nullopt;
  }

  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    if (!Wait(3s)) {
      kill(pid_, SIGKILL);
      Wait(3s);
    }
  }

  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::optional<int> code_;
};

// User plus system time of a process, all its threads, in seconds.
std::optional<double> CpuSeconds(pid_t pid) {
  const std::string stat = ReadAll("/proc/" + std::to_string(pid) + "/stat");
  // The command name may hold blanks and parentheses: fields count from its end.
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(stat.substr(close + 2));
  std::vector<std::string> fields;
  for (std::string f; rest >> f;) fields.push_back(f);
  // Field 3 (state) is fields[0]; utime and stime are fields 14 and 15.
  if (fields.size() < 13) return std::nullopt;
  const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
  return (std::stod(fields[11]) + std::stod(fields[12])) / ticks;
}

class Idle : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    if (kSanitized) GTEST_SKIP() << "processor time is not measured under the sanitizers";
    dir_ = testing::FreshDir("idle");
    StartX();
  }

  // Xvfb picks a free display itself and writes its number when it is ready.
  void StartX() {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    xvfb_.Start({"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, {},
                {}, dir_, dir_ / "xvfb.out", fds[1]);
    close(fds[1]);
    std::string number;
    const auto end = Clock::now() + 30s;
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    while (Clock::now() < end && number.find('\n') == std::string::npos) {
      char c;
      const ssize_t n = read(fds[0], &c, 1);
      if (n == 1) {
        number.push_back(c);
      } else if (n == 0) {
        break;
      } else {
        std::this_thread::sleep_for(20ms);
      }
    }
    close(fds[0]);
    ASSERT_NE(number.find('\n'), std::string::npos)
        << "Xvfb did not start: " << ReadAll(dir_ / "xvfb.out");
    display_ = ":";
    display_ += number.substr(0, number.find('\n'));
  }

  void StartProgram(const std::string& name) {
    const std::filesystem::path program = kBin / name;
    ASSERT_EQ(access(program.c_str(), X_OK), 0) << program;
    // The speaker plays through SDL's disk driver, in real time, into a file.
    program_.Start({program.string()},
                   {"DISPLAY=" + display_, "PCX16_SCALE=1", "SDL_AUDIODRIVER=disk",
                    "SDL_DISKAUDIOFILE=" + (dir_ / "speaker.raw").string()},
                   {"PCX16_DISPLAY", "PCX16_TIME", "PCX16_KEYS", "PCX16_SNAPSHOT",
                    "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"},
                   kPictures, dir_ / (name + ".out"));
    output_ = dir_ / (name + ".out");
  }

  // Runs xdotool against the test's display; true when it succeeded.
  bool XdoTool(const std::string& args) {
    const std::string command = "DISPLAY=" + display_ + " timeout 30 xdotool " + args + " >>" +
                                (dir_ / "xdotool.out").string() + " 2>&1";
    return std::system(command.c_str()) == 0;
  }

  // Waits for the program's window and gives it the keyboard focus.
  void FocusWindow(const std::string& title) {
    ASSERT_TRUE(XdoTool("search --sync --name '^" + title + "$' windowfocus --sync"))
        << ReadAll(dir_ / "xdotool.out") << ReadAll(output_);
  }

  // The share of one core the program used over the measured time.
  double MeasureIdleShare() {
    std::this_thread::sleep_for(kSettle);
    const auto before = CpuSeconds(program_.pid());
    const auto start = Clock::now();
    std::this_thread::sleep_for(kMeasure);
    const auto after = CpuSeconds(program_.pid());
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_TRUE(before && after) << "the program ended early: " << ReadAll(output_);
    if (!before || !after) return 1.0;
    const double share = (*after - *before) / elapsed;
    std::printf("idle: %.2f%% of one core\n", share * 100);
    return share;
  }

  // A key ends the program normally: it was in its wait loop.
  void EndWithAKey() {
    ASSERT_TRUE(XdoTool("key space")) << ReadAll(dir_ / "xdotool.out");
    const auto code = program_.Wait(10s);
    ASSERT_TRUE(code) << "a key did not end the program";
    EXPECT_EQ(*code, 0) << ReadAll(output_);
  }

  std::filesystem::path dir_;
  std::filesystem::path output_;
  std::string display_;
  Child xvfb_;
  Child program_;
};

TEST_F(Idle, ClockPollingTheTimeOfDay) {
  StartProgram("clock");
  FocusWindow("clock");
  const double share = MeasureIdleShare();
  EXPECT_LT(share, kMaxShare) << "clock used " << share * 100 << "% of a core";
  EndWithAKey();
}

TEST_F(Idle, ViewerWaitingForItsKey) {
  ASSERT_TRUE(OnPath("xdotool")) << "xdotool is needed to type the picture name";
  StartProgram("viewer");
  FocusWindow("viewer");
  // The name at the prompt; then the picture is shown and the key wait begins.
  ASSERT_TRUE(XdoTool("type --delay 20 mire")) << ReadAll(dir_ / "xdotool.out");
  ASSERT_TRUE(XdoTool("key Return")) << ReadAll(dir_ / "xdotool.out");
  const double share = MeasureIdleShare();
  EXPECT_LT(share, kMaxShare) << "viewer used " << share * 100 << "% of a core";
  EndWithAKey();
}

}  // namespace
}  // namespace pcx16
