/*
 * Keeps a one-line bar on standard error by redrawing it in place: the constructor, Advance and
 * Message each take the mutex before Draw, which expects it held.
 */
#include "command/progress.h"

#include <unistd.h>

#include <cstdio>

namespace pcx16cmd {

Progress::Progress(std::size_t total) : total_(total), terminal_(::isatty(2) == 1 && total > 1) {
  std::lock_guard<std::mutex> hold(lock_);
  Draw();
}

Progress::~Progress() {
  if (terminal_) std::fputs("\r\033[K", stderr);
}

void Progress::Advance() {
  std::lock_guard<std::mutex> hold(lock_);
  ++done_;
  Draw();
}

void Progress::Message(const std::string& line) {
  std::lock_guard<std::mutex> hold(lock_);
  if (terminal_) std::fputs("\r\033[K", stderr);
  std::fprintf(stderr, "%s\n", line.c_str());
  Draw();
}

void Progress::Draw() {
  if (!terminal_) return;
  constexpr std::size_t kWidth = 40;
  // 3 of 8 done gives 120 / 8 = 15 marks, and the dots fill the rest of the 40.
  const std::size_t filled = total_ == 0 ? kWidth : done_ * kWidth / total_;
  std::string bar(filled, '#');
  bar.resize(kWidth, '.');
  std::fprintf(stderr, "\r[%s] %zu/%zu", bar.c_str(), done_, total_);
  std::fflush(stderr);
}

}  // namespace pcx16cmd
