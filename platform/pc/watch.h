// What the PC tells whoever watches a program run: its file opens and
// the console lines it keeps only part of. A host explains on standard error
// with these what the screen does not say; watching changes nothing the
// program sees.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pcx16 {

class Dos;
struct DosResult;

class ProgramWatch {
 public:
  virtual ~ProgramWatch() = default;
  // After a DOS open (function 3Dh) of name (code page 437) with the access code.
  virtual void Opened(const Dos& dos, std::string_view name, std::uint8_t access,
                      const DosResult& result) = 0;
  // A line of typed characters of which only the first kept.size() were kept:
  // by the console's line editor when the line was full, or by a read into a
  // string of that length.
  virtual void LineCut(std::string_view kept, std::size_t typed) = 0;
};

}  // namespace pcx16
