// The decoding child on a POSIX system: the same program spawned again
// under setrlimit limits (address space, processor time, no core file), ended
// with the command (PR_SET_PDEATHSIG); its result on descriptor 3, its
// standard output and error read apart and kept for a sanitizer's report.
#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>

#include "command/decoding_child.h"
#include "command/names.h"

extern char** environ;

#if defined(__SANITIZE_ADDRESS__)
#define PCX16_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PCX16_UNDER_ASAN 1
#endif
#endif

namespace pcx16cmd {
namespace decoding {
namespace {

constexpr int kResultFd = 3;  // where the child writes its result

// ---- The child.

bool WriteAll(int fd, const void* data, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (n > 0) {
    const ssize_t k = ::write(fd, p, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= static_cast<std::size_t>(k);
  }
  return true;
}

void Limit(int resource, std::uint64_t soft, std::uint64_t hard) {
  const struct rlimit r { static_cast<rlim_t>(soft), static_cast<rlim_t>(hard) };
  ::setrlimit(resource, &r);
}

}  // namespace

bool WriteResult(const void* data, std::size_t n) { return WriteAll(kResultFd, data, n); }

int DecodeInChild(const std::string& path, int box_w, int box_h, const DecodeLimits& limits) {
  // The child goes with the command, however the command ends.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() == 1) return 1;
  // A crash leaves no core file behind in the user's folder.
  Limit(RLIMIT_CORE, 0, 0);
  // Past the soft limit SIGXCPU ends the child, past the hard one SIGKILL.
  Limit(RLIMIT_CPU, limits.cpu_seconds, limits.cpu_seconds + 1);
#ifndef PCX16_UNDER_ASAN
  // (Under AddressSanitizer its shadow memory fills any such limit; its own
  // allocation limits, set by the parent, take the place of this one.)
  Limit(RLIMIT_AS, limits.max_bytes, limits.max_bytes);
#endif
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return Refuse(std::strerror(errno));
  if (S_ISDIR(st.st_mode)) return Refuse("it is a folder");
  if (S_ISREG(st.st_mode) && st.st_size == 0) return Refuse("it is empty");
  SDL_RWops* rw = nullptr;
  if (S_ISREG(st.st_mode)) {
    std::FILE* f = ::fdopen(fd, "rb");
    if (f == nullptr) return Refuse(std::strerror(errno));
    rw = SDL_RWFromFP(f, SDL_TRUE);
  } else {
    // A pipe or a device: read once, since the decoders look at the start
    // more than once.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::string why;
    const int scratch = CopyToScratch(fd, limits.max_bytes / 2, why);
    ::close(fd);
    if (scratch < 0) return Refuse(why);
    std::FILE* f = ::fdopen(scratch, "rb");
    if (f == nullptr) return Refuse(std::strerror(errno));
    rw = SDL_RWFromFP(f, SDL_TRUE);
  }
  return Decode(rw, path, box_w, box_h, limits);
}

namespace {

// ---- The parent.

struct Pipe {
  int read = -1, write = -1;
  bool Make() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read = fds[0];
    write = fds[1];
    return true;
  }
  void CloseRead() {
    if (read >= 0) ::close(read);
    read = -1;
  }
  void CloseWrite() {
    if (write >= 0) ::close(write);
    write = -1;
  }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
};

// The child's environment: the parent's, and under AddressSanitizer a cap
// on the child's allocations in place of the address-space limit.
std::vector<std::string> ChildEnvironment(const DecodeLimits& limits) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
#ifdef PCX16_UNDER_ASAN
  const std::string mb = std::to_string(limits.max_bytes >> 20);
  const std::string cap =
      "malloc_limit_mb=" + mb + ":max_allocation_size_mb=" + mb + ":allocator_may_return_null=1";
  bool found = false;
  for (std::string& v : env)
    if (v.rfind("ASAN_OPTIONS=", 0) == 0) {
      v += ":" + cap;
      found = true;
    }
  if (!found) env.push_back("ASAN_OPTIONS=" + cap);
#else
  (void)limits;
#endif
  return env;
}

// What the child's result pipe and standard error bring, read together
// until both end: the head line, the pixels, the kept error text.
struct ChildOutput {
  std::string head;
  bool head_done = false;
  std::size_t pixels_read = 0;
  bool malformed = false;
  std::string err;
};

void Collect(int result_fd, int err_fd, const DecodeLimits& limits, RgbaPicture& out,
             ChildOutput& c) {
  struct pollfd fds[2] = {{result_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::uint8_t buf[1 << 16];
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].fd >= 0 && fds[1].revents != 0) {
      const ssize_t n = ::read(fds[1].fd, buf, sizeof buf);
      if (n > 0 && c.err.size() < kKeptErr)
        c.err.append(reinterpret_cast<const char*>(buf),
                     std::min(static_cast<std::size_t>(n), kKeptErr - c.err.size()));
      if (n == 0 || (n < 0 && errno != EINTR)) fds[1].fd = -1;
    }
    if (fds[0].fd < 0 || fds[0].revents == 0) continue;
    if (!c.head_done) {
      char ch = 0;
      const ssize_t n = ::read(fds[0].fd, &ch, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        fds[0].fd = -1;
        continue;
      }
      if (ch != '\n') {
        c.head += ch;
        if (c.head.size() > kLongestHead) {
          c.malformed = true;
          fds[0].fd = -1;
        }
        continue;
      }
      c.head_done = true;
      if (!TakeHead(c.head, limits, out)) {
        c.malformed = true;
        fds[0].fd = -1;
      }
      continue;
    }
    std::uint8_t* into = buf;
    std::size_t room = sizeof buf;
    if (c.pixels_read < out.pixels.size()) {
      into = out.pixels.data() + c.pixels_read;
      room = out.pixels.size() - c.pixels_read;
    }
    const ssize_t n = ::read(fds[0].fd, into, room);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      fds[0].fd = -1;
      continue;
    }
    if (into == buf) {
      c.malformed = true;  // more than the pixels
      continue;
    }
    c.pixels_read += static_cast<std::size_t>(n);
  }
}

}  // namespace

}  // namespace decoding

bool DecodePicture(const std::string& path, const std::string& name, int box_w, int box_h,
                   const DecodeLimits& limits, RgbaPicture& out, std::string* error) {
  using namespace decoding;
  const std::string shown = ForMessage(name);
  out = {};
  Pipe result, err;
  if (!result.Make() || !err.Make()) {
    *error = "cannot start the decoder: " + std::string(std::strerror(errno));
    return false;
  }
  std::vector<std::string> args = ChildArguments(path, box_w, box_h, limits);
  args.insert(args.begin(), "pcx16");
  const std::vector<std::string> env = ChildEnvironment(limits);
  std::vector<char*> argv, envp;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output is its standard error: what the libraries
  // print never reaches the command's own output.
  posix_spawn_file_actions_adddup2(&actions, err.write, 1);
  posix_spawn_file_actions_adddup2(&actions, err.write, 2);
  posix_spawn_file_actions_adddup2(&actions, result.write, kResultFd);
  pid_t pid = -1;
  const int spawned =
      posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    *error = "cannot start the decoder: " + std::string(std::strerror(spawned));
    return false;
  }
  result.CloseWrite();
  err.CloseWrite();
  ChildOutput c;
  Collect(result.read, err.read, limits, out, c);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  const bool exited = WIFEXITED(status);
  const int code = exited ? WEXITSTATUS(status) : -1;
  if (exited && code == 0 && c.head_done && !c.malformed && !out.pixels.empty() &&
      c.pixels_read == out.pixels.size())
    return true;
  out = {};
  if (exited && code == kRefused && c.head.rfind("NO ", 0) == 0) {
    *error = "cannot read " + shown + ": " + ForMessage(c.head.substr(3));
    return false;
  }
  if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    if (sig == SIGINT || sig == SIGTERM || sig == SIGHUP) {
      *error = shown + ": the decoding was stopped by a signal";
      return false;
    }
    if (sig == SIGXCPU || sig == SIGKILL) {
      *error = shown + ": cannot read this picture (its decoder took more than " +
               std::to_string(limits.cpu_seconds) + " s)";
      return false;
    }
  }
#ifdef PCX16_UNDER_ASAN
  // A sanitizer's report on the decoder matters more than one line.
  std::fwrite(c.err.data(), 1, c.err.size(), stderr);
#endif
  *error = shown + ": cannot read this picture (its decoder failed)";
  return false;
}

}  // namespace pcx16cmd
