// The runtime services the programs call: console and keyboard, speaker and
// time of day, text files, heap, number text, real rounding, I/O checks,
// run-time errors and program end.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/pstring.h"

namespace pcx16 {

class Machine;

// Thrown by EndProgram and caught by the program runner, so a program ends by
// unwinding to its main and a test can read the exit code in-process.
struct ProgramEnd {
  int code = 0;
};

namespace rterr {
constexpr std::uint16_t kDiskWrite = 101, kFileNotOpen = 103, kInvalidNumber = 106,
                        kHeapOverflow = 203, kInvalidPointer = 204, kFloatOverflow = 207;
}  // namespace rterr

// A text file of the runtime: 128-byte buffer, CR LF line ends, no EOF mark.
struct TextFile {
  static constexpr std::size_t kBufferSize = 128;
  enum class State { kClosed, kOutput };

  State state = State::kClosed;
  bool is_console = false;  // the standard output (created under an empty name)
  std::uint16_t handle = 0;
  std::array<std::uint8_t, kBufferSize> buffer{};
  std::size_t used = 0;
};

// A heap block; data is null for a block of 0 bytes.
struct HeapBlock {
  std::uint8_t* data = nullptr;
  std::uint16_t size = 0;
};

class Runtime {
 public:
  static constexpr std::size_t kLineMax = 126;           // line editor's limit
  static constexpr std::size_t kHeapBytes = 512 * 1024;  // free heap of a program
  static constexpr std::uint8_t kTextAttr = 0x07;

  explicit Runtime(Machine& machine);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Console. Column and row count from 1.
  void ClearScreen();
  void PlaceCursor(int column, int row);
  void Write(std::string_view text);  // at the cursor, on the standard output
  void WriteLine(std::string_view text);
  // One input line; the string keeps its first N characters, the rest of the
  // line and its end are discarded. I/O result set on failure.
  template <std::size_t N>
  void ReadLine(PString<N>& s) {
    s.assign(ReadLineText(N));
  }
  std::string ReadLineText(std::size_t max);
  // One number in the runtime's syntax, then the rest of the line is discarded.
  void ReadNumber(std::int16_t& value);
  std::int32_t ReadNumber32();
  std::uint8_t ReadKeystroke();
  bool KeyWaiting();

  // Speaker and time.
  void SpeakerOn(std::uint16_t hz);
  void SpeakerOff();
  void Pause(std::uint16_t ms);
  void TimeOfDay(std::uint16_t& hour, std::uint16_t& minute, std::uint16_t& second,
                 std::uint16_t& hundredths);

  // Text files.
  void CreateTextFile(TextFile& file, std::string_view name);
  void WriteText(TextFile& file, std::string_view text);
  void WriteText(TextFile& file, std::int32_t value);
  void EndTextLine(TextFile& file);
  void CloseTextFile(TextFile& file);

  // Heap.
  HeapBlock TakeBlock(std::uint16_t n);
  void ReleaseBlock(HeapBlock& block, std::uint16_t n);
  std::size_t heap_free() const { return heap_free_; }

  // Numbers.
  static std::string NumberText(std::int32_t i, std::size_t n);
  std::int32_t RoundReal(double r);

  // Errors and program end.
  std::uint16_t io_result() const { return io_result_; }
  void set_io_result(std::uint16_t code) {
    if (io_result_ == 0) io_result_ = code;
  }
  void IoCheck();
  [[noreturn]] void RunError(std::uint16_t code);
  [[noreturn]] void EndProgram(int code);
  // The text of the last run-time error report, empty if none.
  const std::string& error_report() const { return error_report_; }

  // Ctrl-Break: checked at every console read or write.
  void CheckBreak();

 private:
  // The bytes to the standard output; false when DOS wrote fewer.
  bool ConsoleBytes(std::string_view cp437);
  void Echo(std::uint8_t ch);
  std::string EditLine();  // the console line editor
  bool FillInput();        // next line into the input buffer; false at end of input
  int InputPeek();         // -1 at end of input
  void InputDiscardLine();
  void FlushText(TextFile& file);
  std::uint16_t NextKey();  // one keystroke from the BIOS, Ctrl-Break checked around it

  Machine& m_;
  std::uint16_t io_result_ = 0;
  std::string error_report_;

  // Standard input: the current line with its CR LF, and the read position.
  std::string input_line_;
  std::size_t input_pos_ = 0;
  bool input_eof_ = false;
  std::string previous_line_;  // for Ctrl-D / Ctrl-F
  int pending_scan_ = -1;      // ReadKeystroke's kept scan code

  // Live heap blocks by address, with the size they were taken with.
  struct LiveBlock {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::uint16_t size = 0;
  };
  std::map<const std::uint8_t*, LiveBlock> heap_;
  std::size_t heap_free_ = kHeapBytes;
};

}  // namespace pcx16
