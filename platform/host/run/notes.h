// The host's notes on standard error, and where the user looks (the window's
// title, the page's status line): one line each for what the programs
// themselves pass over in silence, a picture file that is not there, a
// picture the loader refuses, a typed line cut to the length the program
// keeps. The screen and the exit code stay as they are; PCX16_QUIET=1 turns
// the notes off everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/pc/watch.h"

namespace pcx16 {

// A program's judgement of the pictures it opens, handed to the runner: from
// the first header_bytes bytes of a file (fewer when the file is shorter),
// the note to give when its loader refuses the picture, or nothing. Without
// one, opens that succeed give no note.
struct PictureJudge {
  std::size_t header_bytes = 0;
  std::optional<std::string> (*refusal)(std::string_view name,
                                        std::span<const std::uint8_t> header) = nullptr;
};

class HostNotes : public ProgramWatch {
 public:
  HostNotes(PictureJudge judge, std::ostream& err) : judge_(judge), err_(err) {}

  void Opened(const Dos& dos, std::string_view name, std::uint8_t access,
              const DosResult& result) override;
  void LineCut(std::string_view kept, std::size_t typed) override;
  // Each note is shown with show too, until it is set again (empty: no more).
  void ShowWith(std::function<void(const std::string&)> show) { show_ = std::move(show); }
  // The program has ended: a cut line not yet told is told now.
  void Finish();

 private:
  void Note(const std::string& line);  // each line once
  void TellCut();

  PictureJudge judge_;
  std::ostream& err_;
  std::function<void(const std::string&)> show_;
  std::set<std::string> told_;
  // A cut is told at the next event: the line editor's cut of a line may be
  // followed by the read's cut of the same line, and the two are one note.
  struct Cut {
    std::string kept;
    std::size_t typed = 0;
  };
  std::optional<Cut> cut_;
};

}  // namespace pcx16
