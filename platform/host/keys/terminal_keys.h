// Keys typed at a terminal, for the headless host run interactively (over
// ssh, say): the terminal is put in raw mode so that each key reaches the
// program as it is typed, and its settings are put back at every end of the
// run, a signal's included. Ctrl-C stays the terminal's interrupt, and ends
// the program as Ctrl-Break does.
#pragma once

#include <deque>
#include <memory>
#include <string>

#include "platform/host/keys/key_source.h"
#include "platform/host/keys/terminal.h"

namespace pcx16 {

// Turns the bytes a terminal sends into keystrokes: UTF-8 as code page 437,
// the escape sequences of the cursor, Home, End and function keys, Enter,
// Backspace, Tab, Esc and Ctrl+letters. Bytes that an escape sequence or a
// character still lacks stay in bytes while more may come.
void DecodeTerminalKeys(std::string& bytes, bool more_may_come, std::deque<ScriptEvent>& out);

class TerminalKeys : public KeySource {
 public:
  // fd must be a terminal; closed at the end when own.
  TerminalKeys(int fd, bool own);
  ~TerminalKeys() override;
  TerminalKeys(const TerminalKeys&) = delete;
  TerminalKeys& operator=(const TerminalKeys&) = delete;

  const ScriptEvent* Front() override;
  void Pop() override { pending_.pop_front(); }
  bool Ended() const override { return pending_.empty() && ended_; }
  void Wait(int ms) override;
  const std::string& error() const override { return error_; }

 private:
  void ReadAvailable(int ms);

  int fd_;
  bool own_;
  std::unique_ptr<RawTerminal> terminal_;
  std::string bytes_;
  std::deque<ScriptEvent> pending_;
  bool ended_ = false;
  std::string error_;  // stays empty: the end of typing is no error
};

}  // namespace pcx16
