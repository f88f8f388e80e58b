// A progress bar on standard error, drawn only when that is a terminal; safe
// to advance from several threads, and messages printed through it keep the
// bar below them.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>

namespace pcx16cmd {

class Progress {
 public:
  explicit Progress(std::size_t total);
  ~Progress();
  void Advance();
  // One line on standard error, above the bar.
  void Message(const std::string& line);

 private:
  void Draw();  // with the lock held

  std::mutex lock_;
  std::size_t total_, done_ = 0;
  bool terminal_;
};

}  // namespace pcx16cmd
