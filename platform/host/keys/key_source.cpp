/*
 * Gives a host its key events, either from a list handed over whole or from a script read through
 * a descriptor. A descriptor source is meant to go through Prepare first, which parses a regular
 * file to its end, goes back to where it started and loads the first events. After that Front tops
 * up the queue of parsed events and Pop takes from it. An error on the way empties the queue and
 * ends the source.
 */
#include "platform/host/keys/key_source.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <variant>

#include "output/output_file.h"

namespace pcx16 {

// fd_ keeps its -1, so Prepare has nothing to check, and at_end_ keeps Fill from reading.
ScriptSource::ScriptSource(std::vector<ScriptEvent> events)
    : pending_(std::make_move_iterator(events.begin()), std::make_move_iterator(events.end())),
      at_end_(true) {}

ScriptSource::ScriptSource(int fd, bool own, std::string name)
    : fd_(fd), own_(own), name_(std::move(name)) {}

ScriptSource::~ScriptSource() {
  if (own_ && fd_ >= 0) ::close(fd_);
}

// Events parsed but not yet taken are dropped as well, so Ended is true at once.
void ScriptSource::Failed(const std::string& why) {
  error_ = name_ + ": " + why;
  pending_.clear();
  at_end_ = true;
}

// One read of the script into parser (error_ set after an error).
ScriptSource::Piece ScriptSource::ReadPiece(KeyScriptParser& parser, std::deque<ScriptEvent>& out) {
  char piece[kPieceBytes];
  const ssize_t n = ::read(fd_, piece, sizeof piece);
  if (n < 0) {
    if (errno == EINTR) return Piece::kInterrupted;  // the host looks at the signal first
    Failed(std::string("cannot read the key script: ") + std::strerror(errno));
    return Piece::kDone;
  }
  // A read of 0 bytes still goes to the parser, as the end, so that an item left unfinished is
  // completed or refused.
  if (!parser.Parse(std::string_view(piece, static_cast<std::size_t>(n)), n == 0, out)) {
    Failed(parser.error().message);
    return Piece::kDone;
  }
  return n > 0 ? Piece::kMore : Piece::kDone;
}

bool ScriptSource::Prepare() {
  if (fd_ < 0) return true;
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    Failed(std::string("cannot read the key script: ") + std::strerror(errno));
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    Failed("the key script is a folder");
    return false;
  }
  if (S_ISREG(st.st_mode)) {
    const off_t start = ::lseek(fd_, 0, SEEK_CUR);
    // The whole file is parsed now, and its snapshots' places checked as
    // the other outputs are, so that a bad one is refused before the start.
    KeyScriptParser check;
    std::deque<ScriptEvent> events;
    auto places = [&] {
      for (const ScriptEvent& e : events)
        if (const auto* snap = std::get_if<ScriptSnapshot>(&e); snap != nullptr && error_.empty())
          if (std::string why; !CheckOutputPath(snap->file, &why))
            Failed("{snapshot " + QuoteForMessage(snap->file) + "}: " + QuoteForMessage(why, 400));
      events.clear();
    };
    for (Piece p = ReadPiece(check, events); error_.empty(); p = ReadPiece(check, events)) {
      places();
      if (p == Piece::kDone) break;
    }
    places();
    if (!error_.empty()) return false;
    ::lseek(fd_, start, SEEK_SET);
  }
  Fill();
  return error_.empty();
}

void ScriptSource::Fill() {
  // The limit is tested between pieces: with 63 events waiting, a piece of 4096 plain characters
  // makes 4159.
  while (pending_.size() < kAhead && !at_end_) {
    const Piece read = ReadPiece(parser_, pending_);
    if (read == Piece::kDone) at_end_ = true;
    // at_end_ stays false here, so a later Front tries the read again.
    if (read == Piece::kInterrupted) break;
  }
}

// The pointer holds only until the next Pop or Front, since a refill that fails clears the queue.
const ScriptEvent* ScriptSource::Front() {
  if (pending_.size() < kAhead) Fill();
  return pending_.empty() ? nullptr : &pending_.front();
}

}  // namespace pcx16
