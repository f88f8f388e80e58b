// Where the headless host's keys come from: a key script read as the program
// takes its keys (a little ahead, in bounded memory), or a terminal whose keys
// reach the program as they are typed.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/keys/keyscript.h"

namespace pcx16 {

class KeySource {
 public:
  virtual ~KeySource() = default;
  // The next event, read ahead as needed; nullptr when none is at hand now.
  virtual const ScriptEvent* Front() = 0;
  virtual void Pop() = 0;
  // Nothing more will come: the end of the script, or an error in it.
  virtual bool Ended() const = 0;
  // Waits up to ms milliseconds for keys from a source that gives them as
  // they come (a terminal); a script returns at once.
  virtual void Wait(int ms) { (void)ms; }
  // What ended the source when it was not its end, for the message; empty otherwise.
  virtual const std::string& error() const = 0;
};

class ScriptSource : public KeySource {
 public:
  // Events given whole.
  explicit ScriptSource(std::vector<ScriptEvent> events);
  // The script read from fd (closed at the end when own); name says where it
  // comes from in messages.
  ScriptSource(int fd, bool own, std::string name);
  ~ScriptSource() override;
  ScriptSource(const ScriptSource&) = delete;
  ScriptSource& operator=(const ScriptSource&) = delete;

  // Before the program starts: a folder is refused, a regular file is read
  // through once so that an error anywhere in it refuses the script, and the
  // first keys are read. False with error() set.
  bool Prepare();

  const ScriptEvent* Front() override;
  void Pop() override { pending_.pop_front(); }
  bool Ended() const override { return pending_.empty() && at_end_; }
  const std::string& error() const override { return error_; }

 private:
  static constexpr std::size_t kAhead = 64;         // events kept ready
  static constexpr std::size_t kPieceBytes = 4096;  // read at a time
  enum class Piece { kMore, kInterrupted, kDone };
  void Fill();
  Piece ReadPiece(KeyScriptParser& parser, std::deque<ScriptEvent>& out);
  void Failed(const std::string& why);

  int fd_ = -1;
  bool own_ = false;
  std::string name_;
  KeyScriptParser parser_;
  std::deque<ScriptEvent> pending_;
  bool at_end_ = false;
  std::string error_;
};

// Keys typed for the user (a name given on a command line) before those of
// another source.
class TypedFirst : public KeySource {
 public:
  TypedFirst(std::vector<Keystroke> typed, std::unique_ptr<KeySource> then)
      : typed_(typed.begin(), typed.end()), then_(std::move(then)) {}
  const ScriptEvent* Front() override {
    if (typed_.empty()) return then_->Front();
    front_ = ScriptKey{typed_.front()};
    return &front_;
  }
  void Pop() override {
    if (typed_.empty()) {
      then_->Pop();
    } else {
      typed_.pop_front();
    }
  }
  bool Ended() const override { return typed_.empty() && then_->Ended(); }
  void Wait(int ms) override {
    if (typed_.empty()) then_->Wait(ms);
  }
  const std::string& error() const override { return then_->error(); }

 private:
  std::deque<Keystroke> typed_;
  ScriptEvent front_;
  std::unique_ptr<KeySource> then_;
};

}  // namespace pcx16
