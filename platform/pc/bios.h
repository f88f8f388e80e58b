// The video BIOS (interrupt 10h) services the programs use, and the keyboard
// BIOS (interrupt 16h) reads over the keyboard buffer.
#pragma once

#include <cstdint>

namespace pcx16 {

class Pc;

class Bios {
 public:
  // Light grey on black: the attribute of a cleared text screen, and the
  // colour DOS asks the teletype for when it writes to the console.
  static constexpr std::uint8_t kTextAttr = 0x07;

  explicit Bios(Pc& pc) : m_(pc) {}

  // INT 10h AH=00h: set video mode (03h, 04h, 12h are modelled; others are
  // ignored as an adapter without them would). Clears the screen, homes the
  // cursor, loads the standard registers and colours of the mode.
  void SetMode(std::uint8_t mode);
  // INT 10h AX=1013h: BL=00h sets the paging mode bit from BH (0: 4 blocks of
  // 64, 1: 16 blocks of 16); BL=01h selects page BH.
  void SelectDacPaging(std::uint8_t bl, std::uint8_t bh);
  // INT 10h AX=1012h: loads count DAC registers from first on, 3 bytes each.
  void LoadDacBlock(std::uint16_t first, std::uint16_t count, const std::uint8_t* rgb);

  // INT 10h AH=02h / 03h: the cursor of page 0, row and column from 0.
  void SetCursor(int row, int column);
  int cursor_row() const { return row_; }
  int cursor_column() const { return column_; }

  // INT 10h AH=09h-like: character and attribute at the cursor, cursor not moved.
  void WriteCharAttr(std::uint8_t ch, std::uint8_t attr);
  // INT 10h AH=0Eh: teletype output at the cursor: BEL, BS, CR and LF act,
  // other characters are drawn (text mode: into the cell, keeping the cell's
  // attribute unless attr is given; graphics modes: as an 8 x 16 glyph in the
  // foreground colour attr & 0Fh over colour 0), the cursor moves on and the
  // screen scrolls at the bottom.
  void Teletype(std::uint8_t ch, std::uint8_t attr);
  // INT 10h AH=06h: scrolls the whole screen up one text row.
  void ScrollUp(std::uint8_t blank_attr);

  int text_rows() const;     // 25 in text mode, 30 in mode 12h, 25 in mode 04h
  int text_columns() const;  // 80, or 40 in mode 04h

  // INT 16h AH=01h / AH=00h.
  bool KeyAvailable();
  std::uint16_t ReadKey();  // waits through the host while the buffer is empty

 private:
  Pc& m_;
  int row_ = 0;
  int column_ = 0;
};

}  // namespace pcx16
