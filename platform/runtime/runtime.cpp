// Runtime services other than the console: speaker, time of day, text files,
// heap, number text, real rounding, I/O checks, run-time errors, program end.
#include "platform/runtime/runtime.h"

#include <cmath>
#include <cstdio>

#include "platform/runtime/machine.h"

namespace pcx16 {

Runtime::Runtime(Machine& machine) : m_(machine) {}
Runtime::~Runtime() = default;

// --- Speaker and time -------------------------------------------------------

void Runtime::SpeakerOn(std::uint16_t hz) {
  if (hz <= 18) return;  // the divisor would not fit timer channel 2
  const auto divisor = static_cast<std::uint16_t>(Speaker::kTimerHz / hz);
  m_.Out8(0x43, 0xB6);  // channel 2, low then high byte, square wave
  m_.Out8(0x42, static_cast<std::uint8_t>(divisor & 0xFF));
  m_.Out8(0x42, static_cast<std::uint8_t>(divisor >> 8));
  m_.Out8(0x61, static_cast<std::uint8_t>(m_.In8(0x61) | 0x03));
}

void Runtime::SpeakerOff() { m_.Out8(0x61, static_cast<std::uint8_t>(m_.In8(0x61) & 0xFC)); }

void Runtime::Pause(std::uint16_t ms) { m_.host.Pause(m_, ms); }

void Runtime::TimeOfDay(std::uint16_t& hour, std::uint16_t& minute, std::uint16_t& second,
                        std::uint16_t& hundredths) {
  const DosTime t = m_.dos.GetTime();
  hour = t.hour;
  minute = t.minute;
  second = t.second;
  hundredths = t.hundredths;
}

// --- Text files -------------------------------------------------------------

void Runtime::CreateTextFile(TextFile& file, std::string_view name) {
  // Rewriting a file that is still open closes it first.
  if (file.state == TextFile::State::kOutput) CloseTextFile(file);
  file = TextFile{};
  if (name.empty()) {
    file.is_console = true;
    file.handle = 1;
    file.state = TextFile::State::kOutput;
    return;
  }
  const DosResult r = m_.dos.Create(name);
  if (!r.ok()) {
    set_io_result(r.error);
    return;
  }
  file.handle = r.value;
  file.state = TextFile::State::kOutput;
}

void Runtime::FlushText(TextFile& file) {
  if (file.used == 0) return;
  const auto count = static_cast<std::uint16_t>(file.used);
  file.used = 0;
  const DosResult r = m_.dos.Write(file.handle, file.buffer.data(), count);
  if (!r.ok()) {
    set_io_result(r.error);
  } else if (r.value < count) {
    set_io_result(rterr::kDiskWrite);
  }
}

void Runtime::WriteText(TextFile& file, std::string_view text) {
  if (file.state != TextFile::State::kOutput) {
    set_io_result(rterr::kFileNotOpen);
    return;
  }
  if (file.is_console) {
    // Straight to the console, so it keeps its place among other console
    // output; a short write is a disk write error, as for any file.
    CheckBreak();
    if (!ConsoleBytes(text)) set_io_result(rterr::kDiskWrite);
    return;
  }
  for (const char c : text) {
    file.buffer[file.used++] = static_cast<std::uint8_t>(c);
    if (file.used == TextFile::kBufferSize) FlushText(file);
  }
}

void Runtime::WriteText(TextFile& file, std::int32_t value) {
  WriteText(file, NumberText(value, 255));
}

void Runtime::EndTextLine(TextFile& file) { WriteText(file, "\r\n"); }

void Runtime::CloseTextFile(TextFile& file) {
  if (file.state != TextFile::State::kOutput) {
    set_io_result(rterr::kFileNotOpen);
    return;
  }
  file.state = TextFile::State::kClosed;
  if (file.is_console) return;  // the standard output stays open
  FlushText(file);
  const DosResult r = m_.dos.Close(file.handle);
  if (!r.ok()) set_io_result(r.error);
}

// --- Heap ---------------------------------------------------------------------

HeapBlock Runtime::TakeBlock(std::uint16_t n) {
  if (n == 0) return {};
  if (n > heap_free_) RunError(rterr::kHeapOverflow);
  LiveBlock live{std::make_unique<std::uint8_t[]>(n), n};  // zero-filled
  std::uint8_t* data = live.bytes.get();
  heap_.emplace(data, std::move(live));
  heap_free_ -= n;
  return {data, n};
}

void Runtime::ReleaseBlock(HeapBlock& block, std::uint16_t n) {
  if (n == 0) return;
  const auto it = heap_.find(block.data);
  if (block.data == nullptr || it == heap_.end() || it->second.size != n) {
    RunError(rterr::kInvalidPointer);
  }
  heap_.erase(it);
  heap_free_ += n;
  block = {};
}

// --- Numbers ------------------------------------------------------------------

std::string Runtime::NumberText(std::int32_t i, std::size_t n) {
  std::string s = std::to_string(i);
  if (s.size() > n) s.resize(n);
  return s;
}

std::int32_t Runtime::RoundReal(double r) {
  // Halves away from zero. (Not std::round: some C libraries, mingw-w64's,
  // add a half and floor, which takes 0.49999999999999994 to 1.)
  const double whole = std::trunc(r);
  const double rounded = std::fabs(r - whole) >= 0.5 ? whole + std::copysign(1.0, r) : whole;
  if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0)) RunError(rterr::kFloatOverflow);
  return static_cast<std::int32_t>(rounded);
}

// --- Errors and program end -----------------------------------------------------

void Runtime::IoCheck() {
  if (io_result_ == 0) return;
  const std::uint16_t code = io_result_;
  io_result_ = 0;
  RunError(code);
}

void Runtime::RunError(std::uint16_t code) {
  io_result_ = 0;
  char text[48];
  std::snprintf(text, sizeof text, "Runtime error %03u at 0000:0000.\r\n",
                static_cast<unsigned>(code));
  error_report_ = text;
  // Straight to the console: the report must not stop at a pending Ctrl-Break.
  ConsoleBytes(error_report_);
  EndProgram(code);
}

void Runtime::EndProgram(int code) { throw ProgramEnd{code}; }

}  // namespace pcx16
