// A terminal in raw mode while a RawTerminal lives: each key reaches the
// program as it is typed, unechoed; Ctrl-C stays the interrupt. Its settings
// are put back at every end of the run, a second end request's included.
// One file per system: termios and poll, or the console's virtual-terminal
// input; either way the bytes go through the project's one decoder.
#pragma once
#include <cstddef>
#include <memory>

namespace pcx16 {

// Whether fd is a terminal (a console).
bool IsTerminal(int fd);

class RawTerminal {
 public:
  explicit RawTerminal(int fd);
  ~RawTerminal();
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;

  static constexpr long kEnded = -1;        // the terminal went away
  static constexpr long kInterrupted = -2;  // an end request came meanwhile

  // Waits up to ms for what is typed: how many bytes came into buffer, 0 when
  // none came, or kEnded, kInterrupted.
  long Read(char* buffer, std::size_t size, int ms);

 private:
  struct Saved;
  int fd_;
  std::unique_ptr<Saved> saved_;  // the settings to put back; null when not raw
};

}  // namespace pcx16
