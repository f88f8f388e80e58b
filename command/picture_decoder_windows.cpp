// The decoding child on Windows: the same program started again with
// CreateProcessW, suspended until it is in a job object that bounds its
// memory (JOB_OBJECT_LIMIT_PROCESS_MEMORY) and processor time
// (JOB_OBJECT_LIMIT_PROCESS_TIME) and ends it with the command (the job's
// last handle closed). Its result comes on its standard output, which the
// child takes for itself at once, pointing descriptor 1 at its standard
// error: what the libraries print never mixes with the pixels. SDL's
// allocations in the child are bounded by the child itself too, where the
// job's memory limit is not enforced (wine). Standard input ("-") is the
// parent's, inherited, read once into a scratch file.
#include <SDL.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "command/decoding_child.h"
#include "command/names.h"
#include "platform/host/run/process.h"
#include "platform/pc/host_files.h"

namespace pcx16cmd {
namespace decoding {
namespace {

int g_result_fd = -1;
// The child's exit code when it ends itself at its processor time bound.
constexpr DWORD kOutOfTime = 4;

// The child's own bound on what SDL and its decoders allocate (the surfaces
// above all): where the job's memory limit is not enforced (wine), a
// picture too large for the limit still fails to allocate, as it does on
// real Windows and on POSIX systems, rather than running on or crashing.
struct alignas(16) Block {
  std::size_t size;
};
static_assert(sizeof(Block) == 16);
std::atomic<std::uint64_t> g_allocated{0};
std::uint64_t g_allocation_cap = 0;

bool Take(std::size_t n) {
  std::uint64_t now = g_allocated.load();
  do {
    if (n > g_allocation_cap || now > g_allocation_cap - n) return false;
  } while (!g_allocated.compare_exchange_weak(now, now + n));
  return true;
}

void* Wrap(void* raw, std::size_t n) {
  if (raw == nullptr) {
    g_allocated -= n;
    return nullptr;
  }
  static_cast<Block*>(raw)->size = n;
  return static_cast<Block*>(raw) + 1;
}

void* SDLCALL CappedMalloc(std::size_t n) {
  if (!Take(n)) return nullptr;
  return Wrap(std::malloc(n + sizeof(Block)), n);
}

void* SDLCALL CappedCalloc(std::size_t count, std::size_t each) {
  if (each != 0 && count > SIZE_MAX / each) return nullptr;
  const std::size_t n = count * each;
  if (!Take(n)) return nullptr;
  return Wrap(std::calloc(1, n + sizeof(Block)), n);
}

void SDLCALL CappedFree(void* p) {
  if (p == nullptr) return;
  Block* block = static_cast<Block*>(p) - 1;
  g_allocated -= block->size;
  std::free(block);
}

void* SDLCALL CappedRealloc(void* p, std::size_t n) {
  if (p == nullptr) return CappedMalloc(n);
  Block* block = static_cast<Block*>(p) - 1;
  const std::size_t old = block->size;
  if (n > old && !Take(n - old)) return nullptr;
  void* moved = std::realloc(block, n + sizeof(Block));
  if (moved == nullptr) {
    if (n > old) g_allocated -= n - old;
    return nullptr;
  }
  if (n < old) g_allocated -= old - n;
  static_cast<Block*>(moved)->size = n;
  return static_cast<Block*>(moved) + 1;
}

// A handle closed when it goes.
struct Handle {
  HANDLE h = nullptr;
  ~Handle() {
    if (h != nullptr && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  }
  void Close() {
    if (h != nullptr && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    h = nullptr;
  }
};

// A process's processor time in user mode, in 100 ns units.
std::uint64_t UserTime(HANDLE process) {
  FILETIME created, ended, kernel, user;
  if (!::GetProcessTimes(process, &created, &ended, &kernel, &user)) return 0;
  return (std::uint64_t{user.dwHighDateTime} << 32) | user.dwLowDateTime;
}

bool ReadAll(HANDLE h, std::uint8_t* into, std::size_t n, std::size_t* got) {
  *got = 0;
  while (*got < n) {
    DWORD k = 0;
    const auto want = static_cast<DWORD>(std::min<std::size_t>(n - *got, 1u << 20));
    if (!::ReadFile(h, into + *got, want, &k, nullptr) || k == 0) return false;
    *got += k;
  }
  return true;
}

}  // namespace

bool WriteResult(const void* data, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (n > 0) {
    const int k =
        ::_write(g_result_fd, p, static_cast<unsigned>(std::min<std::size_t>(n, 1u << 20)));
    if (k <= 0) return false;
    p += k;
    n -= static_cast<std::size_t>(k);
  }
  return true;
}

int DecodeInChild(const std::string& path, int box_w, int box_h, const DecodeLimits& limits) {
  g_result_fd = ::_dup(1);
  ::_dup2(2, 1);
  if (g_result_fd < 0) return 1;
  ::_setmode(g_result_fd, _O_BINARY);
  // No dialog for a crash: the parent reports it.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  // Before SDL allocates anything.
  g_allocation_cap = limits.max_bytes;
  SDL_SetMemoryFunctions(CappedMalloc, CappedCalloc, CappedRealloc, CappedFree);
  // The processor time bound kept by the child as well, where the job's is
  // not enforced (wine, which also tells a process only its own times).
  const std::uint64_t allowed = std::uint64_t{limits.cpu_seconds} * 10'000'000;
  std::thread([allowed] {
    for (;;) {
      ::Sleep(100);
      if (UserTime(::GetCurrentProcess()) >= allowed)
        ::TerminateProcess(::GetCurrentProcess(), kOutOfTime);
    }
  }).detach();
  // Standard input, as the command names it on every system: the parent's,
  // inherited.
  if (path == "/dev/stdin") {
    // Read once, since the decoders look at the start more than once.
    ::_setmode(0, _O_BINARY);
    std::string why;
    const int scratch = CopyToScratch(0, limits.max_bytes / 2, why);
    if (scratch < 0) return Refuse(why);
    std::FILE* f = ::_fdopen(scratch, "rb");
    if (f == nullptr) return Refuse(std::strerror(errno));
    return Decode(SDL_RWFromFP(f, SDL_TRUE), path, box_w, box_h, limits);
  }
  struct _stat64 st {};
  if (::_wstat64(pcx16::host_files::FromUtf8(path).c_str(), &st) != 0)
    return Refuse(std::strerror(errno));
  if ((st.st_mode & _S_IFMT) == _S_IFDIR) return Refuse("it is a folder");
  if (st.st_size == 0) return Refuse("it is empty");
  // SDL opens the UTF-8 name through the wide calls.
  return Decode(SDL_RWFromFile(path.c_str(), "rb"), path, box_w, box_h, limits);
}

}  // namespace decoding

bool DecodePicture(const std::string& path, const std::string& name, int box_w, int box_h,
                   const DecodeLimits& limits, RgbaPicture& out, std::string* error) {
  using namespace decoding;
  const std::string shown = ForMessage(name);
  out = {};
  const auto cannot_start = [&](const char* what) {
    *error = "cannot start the decoder: " + std::string(what) + " failed (" +
             std::to_string(::GetLastError()) + ")";
    return false;
  };
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle result_read, result_write, err_read, err_write;
  if (!::CreatePipe(&result_read.h, &result_write.h, &inherit, 0) ||
      !::CreatePipe(&err_read.h, &err_write.h, &inherit, 0))
    return cannot_start("CreatePipe");
  ::SetHandleInformation(result_read.h, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(err_read.h, HANDLE_FLAG_INHERIT, 0);

  wchar_t self[32768];
  const DWORD self_n = ::GetModuleFileNameW(nullptr, self, 32768);
  if (self_n == 0 || self_n >= 32768) return cannot_start("GetModuleFileNameW");
  std::wstring line = pcx16::CommandLineArgument(self);
  for (const std::string& a : ChildArguments(path, box_w, box_h, limits))
    line += L" " + pcx16::CommandLineArgument(pcx16::host_files::FromUtf8(a).wstring());

  Handle job;
  job.h = ::CreateJobObjectW(nullptr, nullptr);
  if (job.h == nullptr) return cannot_start("CreateJobObjectW");
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION bounds{};
  bounds.BasicLimitInformation.LimitFlags =
      JOB_OBJECT_LIMIT_PROCESS_MEMORY | JOB_OBJECT_LIMIT_PROCESS_TIME |
      JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
  bounds.BasicLimitInformation.PerProcessUserTimeLimit.QuadPart =
      static_cast<LONGLONG>(limits.cpu_seconds) * 10'000'000;
  bounds.ProcessMemoryLimit = static_cast<SIZE_T>(limits.max_bytes);
  if (!::SetInformationJobObject(job.h, JobObjectExtendedLimitInformation, &bounds, sizeof bounds))
    return cannot_start("SetInformationJobObject");

  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  // Standard input, which the child reads for "-": a copy that is inherited
  // whatever the handle the command was given.
  Handle input;
  start.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  if (start.hStdInput != nullptr && start.hStdInput != INVALID_HANDLE_VALUE &&
      ::DuplicateHandle(::GetCurrentProcess(), start.hStdInput, ::GetCurrentProcess(), &input.h, 0,
                        TRUE, DUPLICATE_SAME_ACCESS))
    start.hStdInput = input.h;
  start.hStdOutput = result_write.h;
  start.hStdError = err_write.h;
  PROCESS_INFORMATION child{};
  if (!::CreateProcessW(self, line.data(), nullptr, nullptr, TRUE,
                        CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr, nullptr, &start, &child))
    return cannot_start("CreateProcessW");
  Handle process, thread;
  process.h = child.hProcess;
  thread.h = child.hThread;
  if (!::AssignProcessToJobObject(job.h, process.h)) {
    ::TerminateProcess(process.h, 1);
    return cannot_start("AssignProcessToJobObject");
  }
  ::ResumeThread(thread.h);
  result_write.Close();
  input.Close();
  err_write.Close();

  // Its standard error, kept (up to a bound) while the result is read.
  std::string err_text;
  std::thread err_reader([&] {
    char buf[4096];
    DWORD n = 0;
    while (::ReadFile(err_read.h, buf, sizeof buf, &n, nullptr) && n > 0)
      if (err_text.size() < kKeptErr)
        err_text.append(buf, std::min<std::size_t>(n, kKeptErr - err_text.size()));
  });
  std::string head;
  bool head_done = false, malformed = false;
  for (char c = 0; head.size() <= kLongestHead;) {
    DWORD n = 0;
    if (!::ReadFile(result_read.h, &c, 1, &n, nullptr) || n == 0) break;
    if (c == '\n') {
      head_done = true;
      break;
    }
    head += c;
  }
  std::size_t got = 0;
  if (head_done && !TakeHead(head, limits, out)) malformed = true;
  if (head_done && !malformed && !out.pixels.empty()) {
    ReadAll(result_read.h, out.pixels.data(), out.pixels.size(), &got);
    std::uint8_t extra = 0;
    std::size_t more = 0;
    if (ReadAll(result_read.h, &extra, 1, &more)) malformed = true;  // more than the pixels
  }
  // A child that says more than it should is not waited for.
  if (malformed || (!head_done && head.size() > kLongestHead)) ::TerminateProcess(process.h, 1);
  ::WaitForSingleObject(process.h, INFINITE);
  err_reader.join();
  DWORD code = 1;
  ::GetExitCodeProcess(process.h, &code);
  if (code == 0 && head_done && !malformed && !out.pixels.empty() && got == out.pixels.size())
    return true;
  out = {};
  if (code == static_cast<DWORD>(kRefused) && head.rfind("NO ", 0) == 0) {
    *error = "cannot read " + shown + ": " + ForMessage(head.substr(3));
    return false;
  }
  const std::uint64_t allowed = std::uint64_t{limits.cpu_seconds} * 10'000'000;
  if (code == kOutOfTime || UserTime(process.h) >= allowed) {
    *error = shown + ": cannot read this picture (its decoder took more than " +
             std::to_string(limits.cpu_seconds) + " s)";
    return false;
  }
  *error = shown + ": cannot read this picture (its decoder failed)";
  return false;
}

}  // namespace pcx16cmd
