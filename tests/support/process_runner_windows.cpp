// Programs run for the tests on Windows: CreateProcessW with a command line
// quoted as the C runtime splits it again, a wide environment block, and
// pipes for the three standard streams, each served by a thread of its own so
// that no side waits on a full pipe.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cwctype>
#include <thread>

#include "platform/host/run/process.h"
#include "tests/support/process_runner.h"

namespace pcx16::testing {
namespace {

// Starts a program with CreateProcessW, feeds its standard input, and gathers its output, error
// text and exit code in one ProcessResult. RunProcess finds the file through Resolve and
// FindProgram, builds the command line and the environment block, then opens the child's three
// streams as pipes or files. The child's ends must be closed here once it has started, or the
// reading threads would never see the end of its output. Those threads write into the result, so
// after a launch it is returned only once they are joined.
std::wstring Wide(const std::string& s) {
  // MultiByteToWideChar fails on a length of zero, so the empty string is answered first.
  if (s.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::wstring Upper(std::wstring s) {
  for (wchar_t& c : s) c = static_cast<wchar_t>(std::towupper(c));
  return s;
}

// This process's environment with the changes made, as a block of
// NUL-ended entries; names compare without case, as Windows has them.
std::wstring EnvironmentBlock(const Process& p) {
  std::vector<std::wstring> entries;
  if (wchar_t* all = ::GetEnvironmentStringsW()) {
    // The block ends at an empty entry, so each step skips one string and its NUL until it lands
    // on a NUL.
    for (const wchar_t* e = all; *e != L'\0'; e += std::wcslen(e) + 1) entries.emplace_back(e);
    ::FreeEnvironmentStringsW(all);
  }
  for (const auto& [name, value] : p.env) {
    const std::wstring key = Upper(Wide(name));
    // The old entry goes whatever its case: a change to PATH also drops Path=..., and a change
    // with no value stops there, which removes the variable.
    std::erase_if(entries, [&](const std::wstring& e) {
      const std::size_t eq = e.find(L'=', 1);  // "=C:=..." entries start with '='
      return Upper(e.substr(0, eq)) == key;
    });
    if (value) entries.push_back(Wide(name) + L"=" + Wide(*value));
  }
  std::sort(entries.begin(), entries.end(),
            [](const std::wstring& a, const std::wstring& b) { return Upper(a) < Upper(b); });
  std::wstring block;
  for (const std::wstring& e : entries) block += e + L'\0';
  block += L'\0';
  return block;
}

// A path as the program in dir finds it: one from the root ("/work/...", on
// the current drive) is made whole here, a relative one is dir's.
std::filesystem::path Under(const std::filesystem::path& dir, const std::filesystem::path& path) {
  if (path.has_root_path()) return std::filesystem::absolute(path);
  return dir.empty() ? path : dir / path;
}

// The program's file: a bare name is looked up on PATH, and a path without
// an extension gets .exe, as the shell finds it.
std::optional<std::filesystem::path> Resolve(const std::string& program,
                                             const std::filesystem::path& dir) {
  const std::filesystem::path given = std::filesystem::u8path(program);
  if (!given.has_parent_path()) return FindProgram(program);
  std::filesystem::path file = Under(dir, given);
  // tools/run becomes tools/run.exe only when that file exists; otherwise the name stays as given
  // and must itself be a regular file.
  if (!file.has_extension() && std::filesystem::exists(file.string() + ".exe")) file += ".exe";
  if (!std::filesystem::is_regular_file(file)) return std::nullopt;
  return file;
}

struct Handle {
  HANDLE h = nullptr;
  Handle() = default;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }
  void reset() {
    // CreateFileW reports failure as INVALID_HANDLE_VALUE and an unused Handle holds null; neither
    // may be closed. Nulling h makes a second reset do nothing.
    if (h != nullptr && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    h = nullptr;
  }
};

// A pipe whose child's end (read when child_reads) is inherited, the other not.
bool MakePipe(Handle& child, Handle& ours, bool child_reads) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE r = nullptr, w = nullptr;
  if (!::CreatePipe(&r, &w, &sa, 0)) return false;
  child.h = child_reads ? r : w;
  ours.h = child_reads ? w : r;
  // Both ends were created inheritable. If the child also inherited our end of its input pipe, it
  // would hold a writer open itself and never read end of file.
  return ::SetHandleInformation(ours.h, HANDLE_FLAG_INHERIT, 0) != 0;
}

// Reads until ReadFile fails, which is how a pipe reports that its last writer has closed. Runs on
// a thread of its own and appends to text, which must be left alone until the join.
void Drain(HANDLE h, std::string& text) {
  char buffer[65536];
  DWORD got = 0;
  while (::ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
}

}  // namespace

std::optional<std::filesystem::path> FindProgram(const std::string& name) {
  const wchar_t* path = _wgetenv(L"PATH");
  const std::wstring wname = Wide(name);
  if (name.empty() || path == nullptr || wname.find_first_of(L"/\\") != std::wstring::npos)
    return std::nullopt;
  const std::wstring all(path);
  // A name with a dot such as tool.v2 counts as having an extension and is looked up unchanged.
  const bool has_ext = std::filesystem::path(wname).has_extension();
  // With a;;b the entries start at 0, 2 and 3; the empty one is skipped, and after the last one
  // start is 5, past the size of 4, which ends the loop.
  for (std::size_t start = 0; start <= all.size();) {
    std::size_t end = all.find(L';', start);
    if (end == std::wstring::npos) end = all.size();
    if (end > start) {
      std::filesystem::path candidate =
          std::filesystem::path(all.substr(start, end - start)) / wname;
      if (!has_ext) candidate += L".exe";
      if (std::filesystem::is_regular_file(candidate)) return candidate;
    }
    start = end + 1;
  }
  return std::nullopt;
}

ProcessResult RunProcess(const Process& p) {
  ProcessResult r;
  if (p.argv.empty()) return r;
  const std::optional<std::filesystem::path> program = Resolve(p.argv[0], p.dir);
  if (!program) {
    r.err = p.argv[0] + ": no such program";
    return r;
  }
  std::wstring line;
  for (const std::string& a : p.argv) {
    if (!line.empty()) line += L' ';
    line += pcx16::CommandLineArgument(Wide(a));
  }
  std::wstring env = EnvironmentBlock(p);

  Handle in_child, in_ours, out_child, out_ours, err_child, err_ours;
  if (!MakePipe(out_child, out_ours, false) || !MakePipe(err_child, err_ours, false)) {
    r.err = "CreatePipe failed";
    return r;
  }
  if (p.input_file) {
    const std::filesystem::path file = Under(p.dir, *p.input_file);
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    in_child.h = ::CreateFileW(file.c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (in_child.h == INVALID_HANDLE_VALUE) {
      r.err = file.string() + ": cannot be opened";
      return r;
    }
  } else if (!MakePipe(in_child, in_ours, true)) {
    r.err = "CreatePipe failed";
    return r;
  }

  if (p.output_file) {
    const std::filesystem::path file = Under(p.dir, *p.output_file);
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    // Closing the pipe's write end leaves out_ours without a writer, so its Drain ends at once and
    // r.out stays empty.
    out_child.reset();
    out_child.h = ::CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                &sa, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out_child.h == INVALID_HANDLE_VALUE) {
      r.err = file.string() + ": cannot be made";
      return r;
    }
  }

  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in_child.h;
  si.hStdOutput = out_child.h;
  si.hStdError = err_child.h;
  PROCESS_INFORMATION pi{};
  const std::wstring dir = p.dir.empty() ? std::wstring() : p.dir.wstring();
  // The command line buffer must be writable, since CreateProcessW may change it, and handles are
  // inherited only because the fifth argument is TRUE.
  const BOOL made = ::CreateProcessW(program->c_str(), line.data(), nullptr, nullptr, TRUE,
                                     CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, env.data(),
                                     dir.empty() ? nullptr : dir.c_str(), &si, &pi);
  in_child.reset();
  out_child.reset();
  err_child.reset();
  if (!made) {
    r.err = p.argv[0] + ": CreateProcessW failed with error " + std::to_string(::GetLastError());
    return r;
  }
  Handle process, thread;
  process.h = pi.hProcess;
  thread.h = pi.hThread;

  std::thread feeder;
  if (in_ours.h != nullptr) {
    feeder = std::thread([&] {
      std::size_t written = 0;
      // Goes in pieces of at most 65536 bytes: 150000 bytes are offered as 65536, 65536 and 18928.
      // A failed write means the child no longer reads, and the rest is dropped.
      while (written < p.input.size()) {
        const DWORD chunk =
            static_cast<DWORD>(std::min<std::size_t>(p.input.size() - written, 1 << 16));
        DWORD put = 0;
        if (!::WriteFile(in_ours.h, p.input.data() + written, chunk, &put, nullptr)) break;
        written += put;
      }
      // Closing our end is what gives the child end of file; a program that reads to the end would
      // otherwise wait until the timeout.
      in_ours.reset();
    });
  }
  std::thread output([&] { Drain(out_ours.h, r.out); });
  std::thread errors([&] { Drain(err_ours.h, r.err); });
  const DWORD wait =
      p.timeout_seconds > 0 ? static_cast<DWORD>(p.timeout_seconds) * 1000 : INFINITE;
  const bool timed_out = ::WaitForSingleObject(process.h, wait) == WAIT_TIMEOUT;
  if (timed_out) {
    ::TerminateProcess(process.h, 124);
    ::WaitForSingleObject(process.h, INFINITE);
  }
  output.join();
  errors.join();
  if (feeder.joinable()) feeder.join();
  if (timed_out) {
    r.code = 124;
    return r;
  }
  DWORD code = 0;
  ::GetExitCodeProcess(process.h, &code);
  // Exit codes are unsigned on Windows, so 0xC0000005 comes back as -1073741819.
  r.code = static_cast<int>(code);
  return r;
}

}  // namespace pcx16::testing
