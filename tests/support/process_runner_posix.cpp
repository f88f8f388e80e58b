// Programs run for the tests on POSIX systems: posix_spawn with pipes for the
// three standard streams, fed and drained together through poll so that no
// side waits on a full pipe.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

#include "tests/support/process_runner.h"

// POSIX leaves this declaration to the program.
extern char** environ;

namespace pcx16::testing {
namespace {

// The -1 makes a second call harmless and marks a finished stream for the loop in RunProcess.
void Close(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// This process's environment with the changes made.
std::vector<std::string> Environment(const Process& p) {
  // Keyed by name, so a change replaces the inherited value and no name appears twice.
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const std::size_t eq = entry.find('=');
    if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [name, value] : p.env) {
    if (value)
      vars[name] = *value;
    else
      vars.erase(name);
  }
  std::vector<std::string> out;
  for (const auto& [name, value] : vars) out.push_back(name + "=" + value);
  return out;
}

}  // namespace

std::optional<std::filesystem::path> FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (name.empty() || name.find('/') != std::string::npos || path == nullptr) return std::nullopt;
  const std::string all(path);
  // Running up to and including the size lets a trailing colon count: "/bin:" gives "/bin" and
  // then an empty entry, which stands for the current folder.
  for (std::size_t start = 0; start <= all.size();) {
    std::size_t end = all.find(':', start);
    if (end == std::string::npos) end = all.size();
    const std::filesystem::path candidate =
        std::filesystem::path(end > start ? all.substr(start, end - start) : ".") / name;
    // Folders carry the execute bit too, so access alone would accept one.
    if (::access(candidate.c_str(), X_OK) == 0 && !std::filesystem::is_directory(candidate))
      return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

// Starts the program, moves its streams until all three are closed, then collects its exit status.
// A failure before the start returns code -1 with a message in err; an empty argv returns -1 with
// no message.
ProcessResult RunProcess(const Process& p) {
  ProcessResult r;
  if (p.argv.empty()) return r;
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  // Close-on-exec keeps the raw pipe ends out of the program, which gets only the copies on 0, 1
  // and 2. If it inherited the write end of its own input, it would never see end of file.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    for (int* fds : {in, out, err}) Close(fds[0]), Close(fds[1]);
    r.err = std::string("pipe: ") + std::strerror(errno);
    return r;
  }
  // A program that stops reading its input must not end this one with
  // SIGPIPE: the signal is blocked here while the run lasts, and the child
  // gets the mask and the default action back.
  sigset_t pipe_only, saved;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, &saved);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!p.dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, p.dir.c_str());
  if (p.input_file) {
    const std::filesystem::path file =
        p.input_file->is_absolute() || p.dir.empty() ? *p.input_file : p.dir / *p.input_file;
    posix_spawn_file_actions_addopen(&actions, 0, file.c_str(), O_RDONLY, 0);
  } else {
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  }
  if (p.output_file) {
    const std::filesystem::path file =
        p.output_file->is_absolute() || p.dir.empty() ? *p.output_file : p.dir / *p.output_file;
    posix_spawn_file_actions_addopen(&actions, 1, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  } else {
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  }
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t pipe_default;
  sigemptyset(&pipe_default);
  sigaddset(&pipe_default, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &saved);
  // An ignored signal stays ignored across exec, so restoring the mask alone would not be enough
  // when this process ignores SIGPIPE.
  posix_spawnattr_setsigdefault(&attr, &pipe_default);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  // These vectors own the text that argv and envp point into, so they must stay unchanged until
  // the spawn call returns.
  std::vector<std::string> args = p.argv, env = Environment(p);
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  // The error number is the return value, not errno.
  const int spawned = ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // The child's ends must be closed here: while this process held a write end, reading out or err
  // would never reach end of file.
  Close(in[0]);
  Close(out[1]);
  Close(err[1]);
  if (spawned != 0) {
    Close(in[1]);
    Close(out[0]);
    Close(err[0]);
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    r.err = p.argv[0] + ": " + std::strerror(spawned);
    return r;
  }

  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(p.timeout_seconds);
  bool timed_out = false;
  std::size_t written = 0;
  // With nothing to send, closing at once gives the program end of file on an empty input.
  if (p.input_file || p.input.empty()) Close(in[1]);
  // A blocking write of a large input could stall here while the program is itself stuck on a full
  // output pipe that nobody drains.
  if (in[1] >= 0) ::fcntl(in[1], F_SETFL, ::fcntl(in[1], F_GETFL) | O_NONBLOCK);
  char buffer[65536];
  // Closed streams drop out of the poll set. With an output file, nothing holds the write end of
  // the out pipe any more, so it ends at the first read.
  while (in[1] >= 0 || out[0] >= 0 || err[0] >= 0) {
    pollfd fds[3];
    nfds_t n = 0;
    if (in[1] >= 0) fds[n++] = {in[1], POLLOUT, 0};
    if (out[0] >= 0) fds[n++] = {out[0], POLLIN, 0};
    if (err[0] >= 0) fds[n++] = {err[0], POLLIN, 0};
    int wait_ms = -1;
    if (p.timeout_seconds > 0) {
      // Cut to whole milliseconds, so 0.9 ms left counts as none and the run times out.
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        timed_out = true;
        break;
      }
      wait_ms = static_cast<int>(left);
    }
    const int ready = ::poll(fds, n, wait_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    for (nfds_t i = 0; i < n; ++i) {
      // Hang-ups and errors show up here without being asked for; the read or write below then
      // meets them and closes the stream.
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in[1]) {
        const ssize_t w = ::write(in[1], p.input.data() + written, p.input.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        // A program that stops reading gives EPIPE, which only ends the feeding: its output is
        // still gathered and its own exit code stands.
        if ((w < 0 && errno != EAGAIN && errno != EINTR) || written == p.input.size()) Close(in[1]);
        continue;
      }
      int& fd = fds[i].fd == out[0] ? out[0] : err[0];
      std::string& text = fds[i].fd == out[0] ? r.out : r.err;
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got > 0)
        text.append(buffer, static_cast<std::size_t>(got));
      else if (got == 0 || (errno != EAGAIN && errno != EINTR))
        Close(fd);
    }
  }
  Close(in[1]);
  Close(out[0]);
  Close(err[0]);
  // The streams may close before the program ends: its end is waited for
  // against the same deadline.
  int status = 0;
  for (;;) {
    if (timed_out) {
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    // Without a timeout this blocks until the program ends; with one it returns 0 while the
    // program runs, and the loop looks again every 2 ms.
    const pid_t done = ::waitpid(pid, &status, p.timeout_seconds > 0 ? WNOHANG : 0);
    if (done == pid || (done < 0 && errno != EINTR)) break;
    // Zero comes back only under WNOHANG, so a run without a timeout, whose deadline passed at the
    // start, is not killed here. The next turn of the loop kills the program and reaps it.
    if (done == 0 && Clock::now() >= deadline) {
      timed_out = true;
      continue;
    }
    if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // A SIGPIPE raised by writing to a program that had gone is taken here.
  const timespec now{0, 0};
  // This must come before the mask is restored, since a pending SIGPIPE would be delivered at that
  // moment. The zero timeout makes the call return at once when none is pending.
  while (sigtimedwait(&pipe_only, nullptr, &now) == SIGPIPE) {
  }
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  // The timeout is tested first, because the status then usually shows our own SIGKILL. For a
  // program that dies of signal 11, code stays -1 and signal becomes 11.
  if (timed_out)
    r.code = 124;
  else if (WIFEXITED(status))
    r.code = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    r.signal = WTERMSIG(status);
  return r;
}

}  // namespace pcx16::testing
