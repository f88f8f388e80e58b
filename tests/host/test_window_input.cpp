// The window host's input, in process: SDL key and text events as a window
// delivers them, built here and fed to the key translation (no display
// needed); pasted text as keystrokes; the scale the window opens at; the
// display pixel under the mouse; the names and writing of captures; the
// planar screen's frames converted line by line as they change.
#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/host/keys/paste.h"
#include "platform/host/present/rgba.h"
#include "platform/host/sdl/keys.h"
#include "platform/host/sdl/window.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/screen.h"
#include "platform/runtime/machine.h"
#include "tests/support/test_host.h"

namespace pcx16 {
namespace {

// Most rows give only the key symbol, so the defaults stand for a first press without modifiers.
// The scan code is filled in for the break-key rows and the held key, and a repeat other than 0
// marks the event as the keyboard's auto-repeat.
SDL_Event KeyDown(SDL_Keycode sym, Uint16 mod = KMOD_NONE, SDL_Scancode code = SDL_SCANCODE_UNKNOWN,
                  Uint8 repeat = 0) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = sym;
  e.key.keysym.mod = mod;
  e.key.keysym.scancode = code;
  e.key.repeat = repeat;
  return e;
}

SDL_Event TextInput(const char* utf8) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  // At most one byte fewer than the array is copied, which leaves the zero that ends the text.
  // Longer text would be cut, possibly inside a UTF-8 character, so rows must stay short.
  std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
  return e;
}

TEST(WindowKeyEvents, KeyEventsGiveTheBiosKeystrokes) {
  struct Case {
    const char* what;
    SDL_Event event;
    // An empty list means that this event types nothing, as for a letter key whose character comes
    // in a separate text event.
    std::vector<Keystroke> keys;
  };
  // A keystroke holds the scan code in its high byte and the character in its low byte: Return is
  // 0x1C and 0x0D, and keys without a character have 0 below. Accented letters come with scan code
  // 0 and their code page 437 byte, so é is 0x0082. The accented row sends four letters but
  // expects three keystrokes, because À is not in that code page and is dropped. In the malformed
  // row the lone 0xC3 is dropped without taking the "a" after it.
  const Case cases[] = {
      {"Return", KeyDown(SDLK_RETURN), {0x1C0D}},
      {"keypad Enter", KeyDown(SDLK_KP_ENTER), {0x1C0D}},
      {"Escape", KeyDown(SDLK_ESCAPE), {0x011B}},
      {"Backspace", KeyDown(SDLK_BACKSPACE), {0x0E08}},
      {"Tab", KeyDown(SDLK_TAB), {0x0F09}},
      {"Shift+Tab", KeyDown(SDLK_TAB, KMOD_LSHIFT), {0x0F00}},
      {"Up", KeyDown(SDLK_UP), {0x4800}},
      {"Down", KeyDown(SDLK_DOWN), {0x5000}},
      {"Left", KeyDown(SDLK_LEFT), {0x4B00}},
      {"Right", KeyDown(SDLK_RIGHT), {0x4D00}},
      {"Home", KeyDown(SDLK_HOME), {0x4700}},
      {"End", KeyDown(SDLK_END), {0x4F00}},
      {"Page Down", KeyDown(SDLK_PAGEDOWN), {0x5100}},
      {"Insert", KeyDown(SDLK_INSERT), {0x5200}},
      {"Delete", KeyDown(SDLK_DELETE), {0x5300}},
      {"F1", KeyDown(SDLK_F1), {0x3B00}},
      {"F10", KeyDown(SDLK_F10), {0x4400}},
      {"F11", KeyDown(SDLK_F11), {0x8500}},
      {"F12", KeyDown(SDLK_F12), {0x8600}},
      {"Shift+F1", KeyDown(SDLK_F1, KMOD_LSHIFT), {0x5400}},
      {"Ctrl+F2", KeyDown(SDLK_F2, KMOD_LCTRL), {0x5F00}},
      {"Alt+F10", KeyDown(SDLK_F10, KMOD_LALT), {0x7100}},
      {"Shift+F12", KeyDown(SDLK_F12, KMOD_RSHIFT), {0x8800}},
      {"Ctrl+F11", KeyDown(SDLK_F11, KMOD_RCTRL), {0x8900}},
      {"Alt+F12", KeyDown(SDLK_F12, KMOD_RALT), {0x8C00}},
      {"Ctrl+A", KeyDown(SDLK_a, KMOD_LCTRL), {0x1E01}},
      {"Ctrl+C", KeyDown(SDLK_c, KMOD_RCTRL), {0x2E03}},
      {"Ctrl+Z", KeyDown(SDLK_z, KMOD_LCTRL), {0x2C1A}},
      {"keypad 7, Num Lock off", KeyDown(SDLK_KP_7), {0x4700}},
      {"keypad 2, Num Lock off", KeyDown(SDLK_KP_2), {0x5000}},
      {"keypad 7, Num Lock on: text follows", KeyDown(SDLK_KP_7, KMOD_NUM), {}},
      {"a letter: text follows", KeyDown(SDLK_a), {}},
      {"Shift alone", KeyDown(SDLK_LSHIFT, KMOD_LSHIFT), {}},
      {"text", TextInput("Ab1 "), {0x1E41, 0x3062, 0x0231, 0x3920}},
      {"accented letters", TextInput("\xC3\xA9\xC3\xA8\xC3\xA7\xC3\x80"), {0x0082, 0x008A, 0x0087}},
      {"no code page 437 byte",
       TextInput("\xE2\x82\xAC"
                 "x"),
       {0x2D78}},
      {"malformed bytes skipped",
       TextInput("\xC3"
                 "a\xC0\xAF"),
       {0x1E61}},
      {"control characters skipped", TextInput("\x7F\t"), {0x007F}},
  };
  for (const Case& c : cases) {
    const KeyInput in = TranslateKeyEvent(c.event);
    EXPECT_EQ(in.keys, c.keys) << c.what;
    // An ordinary key must leave the two other outcomes unset, or typing could also break the
    // program or set off a host command.
    EXPECT_FALSE(in.ctrl_break) << c.what;
    EXPECT_EQ(in.host_key, HostKey::kNone) << c.what;
  }
}

TEST(WindowKeyEvents, CtrlBreakAndTheHostsOwnKeysNeverReachTheBuffer) {
  struct Case {
    const char* what;
    SDL_Event event;
    bool ctrl_break;
    HostKey host_key;
  };
  // Both Ctrl keys, and either Alt with Enter, must work, so the rows mix left and right
  // modifiers. The held Ctrl+F5 row expects neither a host key nor a keystroke: the repeat is
  // swallowed and does not fall through to the program as an F5.
  const Case cases[] = {
      {"Ctrl+Pause", KeyDown(SDLK_PAUSE, KMOD_LCTRL, SDL_SCANCODE_PAUSE), true, HostKey::kNone},
      {"Ctrl+Scroll Lock", KeyDown(SDLK_SCROLLLOCK, KMOD_RCTRL, SDL_SCANCODE_SCROLLLOCK), true,
       HostKey::kNone},
      {"Ctrl+Pause as Windows gives it (Cancel)",
       KeyDown(SDLK_CANCEL, KMOD_LCTRL, SDL_SCANCODE_CANCEL), true, HostKey::kNone},
      {"Pause alone", KeyDown(SDLK_PAUSE, KMOD_NONE, SDL_SCANCODE_PAUSE), false, HostKey::kNone},
      {"Ctrl+F5", KeyDown(SDLK_F5, KMOD_LCTRL), false, HostKey::kSnapshot},
      {"Ctrl+F6", KeyDown(SDLK_F6, KMOD_RCTRL), false, HostKey::kRecord},
      {"Alt+Enter", KeyDown(SDLK_RETURN, KMOD_LALT), false, HostKey::kFullScreen},
      {"Alt+keypad Enter", KeyDown(SDLK_KP_ENTER, KMOD_RALT), false, HostKey::kFullScreen},
      {"Shift+Insert", KeyDown(SDLK_INSERT, KMOD_LSHIFT), false, HostKey::kPaste},
      {"Ctrl+F5 held: once", KeyDown(SDLK_F5, KMOD_LCTRL, SDL_SCANCODE_F5, 1), false,
       HostKey::kNone},
  };
  for (const Case& c : cases) {
    const KeyInput in = TranslateKeyEvent(c.event);
    EXPECT_TRUE(in.keys.empty()) << c.what;
    EXPECT_EQ(in.ctrl_break, c.ctrl_break) << c.what;
    EXPECT_EQ(in.host_key, c.host_key) << c.what;
  }
  // Plain F5 and F6 are the program's.
  EXPECT_EQ(TranslateKeyEvent(KeyDown(SDLK_F5)).keys, std::vector<Keystroke>{0x3F00});
  // Shifted function keys count up from 0x54 for F1, so F6 gives 0x59. Only Ctrl turns F5 and F6
  // into host keys.
  EXPECT_EQ(TranslateKeyEvent(KeyDown(SDLK_F6, KMOD_LSHIFT)).keys, std::vector<Keystroke>{0x5900});
}

// Pasted text is typed as a key script types it.
TEST(WindowKeyEvents, PastedTextIsTypedAsKeystrokes) {
  struct Case {
    const char* text;
    std::vector<Keystroke> keys;
  };
  // Pasting differs from text events. A character without a code page 437 byte becomes one '?'
  // (0x353F), however many UTF-8 bytes it had, where a text event drops it, and a tab is typed as
  // the Tab key. "\r\n" gives a single Enter. The literal "\xFF" is kept apart from "a" because
  // "a" is a hex digit and would otherwise join the escape.
  const Case cases[] = {
      {"paysage\n", {0x1970, 0x1E61, 0x1579, 0x1F73, 0x1E61, 0x2267, 0x1265, 0x1C0D}},
      {"1\r\n2\n", {0x0231, 0x1C0D, 0x0332, 0x1C0D}},
      {"\xC3\xA9t\xC3\xA9", {0x0082, 0x1474, 0x0082}},
      {"\xE2\x82\xAC{x}", {0x353F, 0x1A7B, 0x2D78, 0x1B7D}},  // no byte: '?'; braces as typed
      {"\xFF"
       "a",
       {0x353F, 0x1E61}},  // a malformed byte: '?'
      {"a\tb", {0x1E61, 0x0F09, 0x3062}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(KeystrokesForText(c.text), c.keys) << c.text;
}

TEST(WindowScale, TheLargestWholeScaleThatFitsTheScreen) {
  struct Case {
    int requested, width, height;
    // The expected scale multiplies a 640 x 480 picture, and a requested 0 means that no scale was
    // asked for.
    int scale;
    bool note;
  };
  // The tighter direction decides: 3840 x 2100 holds 6 widths but only 4 heights, so a request for
  // 16 becomes 4. The limit of 8 shows at 20000 x 20000, where 31 would fit. A note is expected
  // only when an explicit request is cut down, not when the default settles on a small scale.
  const Case cases[] = {
      {0, 1280, 1024, 2, false},                               // 1280 x 960 fits
      {0, 1920, 1050, 2, false},   {0, 2560, 1400, 2, false},  // 1440 lines would not fit
      {0, 3840, 2100, 4, false},   {0, 7680, 4300, 8, false},
      {0, 20000, 20000, 8, false},                           // the default stays at most 8
      {0, 1024, 768, 1, false},    {0, 600, 400, 1, false},  // nothing fits: 1 all the same
      {1, 1280, 1024, 1, false},   {2, 1280, 1024, 2, false},
      {3, 1280, 1024, 2, true},  // cut down, with a note
      {16, 3840, 2100, 4, true},   {5, 600, 400, 1, true},
  };
  for (const Case& c : cases) {
    // A fresh string for each row, since an empty note is what shows that nothing was cut down.
    std::string note;
    EXPECT_EQ(ChooseScale(c.requested, c.width, c.height, &note), c.scale)
        << c.requested << " on " << c.width << " x " << c.height;
    EXPECT_EQ(!note.empty(), c.note) << note;
  }
  std::string note;
  ChooseScale(3, 1280, 1024, &note);
  EXPECT_EQ(note,
            "PCX16_SCALE=3 makes a window of 1920 x 1440, larger than the screen's 1280 x 1024: "
            "scale 2 instead");
}

TEST(WindowPointer, ThePixelUnderTheMouseInTheModesCoordinates) {
  struct Case {
    int x, y, window_width, window_height, frame_width, frame_height;
    bool inside;
    int px, py;
  };
  // The picture keeps a 4:3 shape, centred in the window. In 1000 x 600 it is 800 x 600 with bars
  // of 100 at the sides, so x 899 is 799 * 640 / 800 = 639, rounded down. In 800 x 800 it starts
  // at y 100. A 320 x 200 frame fills the same 4:3 shape, so 1280 x 960 stretches it 4 times
  // across but 4.8 times down, and y 959 becomes 199.
  const Case cases[] = {
      {0, 0, 640, 480, 640, 480, true, 0, 0},
      {639, 479, 640, 480, 640, 480, true, 639, 479},
      {640, 0, 640, 480, 640, 480, false, 0, 0},
      {1279, 959, 1280, 960, 640, 480, true, 639, 479},
      {641, 481, 1280, 960, 640, 480, true, 320, 240},
      {1279, 959, 1280, 960, 320, 200, true, 319, 199},  // mode 04h: its own pixels
      {99, 300, 1000, 600, 640, 480, false, 0, 0},       // the bar left of the picture
      {100, 300, 1000, 600, 640, 480, true, 0, 240},
      {899, 599, 1000, 600, 640, 480, true, 639, 479},
      {500, 10, 800, 800, 640, 480, false, 0, 0},  // above the picture
      {400, 100, 800, 800, 640, 480, true, 320, 0},
  };
  for (const Case& c : cases) {
    const auto p =
        FramePixelAt(c.x, c.y, c.window_width, c.window_height, c.frame_width, c.frame_height);
    // Rows outside the picture expect no value at all, so their px and py of 0 are not compared.
    ASSERT_EQ(p.has_value(), c.inside)
        << c.x << "," << c.y << " in " << c.window_width << "x" << c.window_height;
    if (p) {
      EXPECT_EQ(p->x, c.px) << c.x << "," << c.y;
      EXPECT_EQ(p->y, c.py) << c.x << "," << c.y;
    }
  }
}

// From one frame to the next only the lines whose plane bytes changed are
// converted again, all of them when a colour shown changed; the frame always
// equals the whole screen converted afresh.
TEST(WindowFrames, OnlyTheLinesThatChangedAreConvertedAgain) {
  testing::TestMachine tm;
  tm->bios.SetMode(0x12);
  Vga& vga = tm->vga;
  auto poke = [&vga](int plane, int line, int byte, std::uint8_t value) {
    vga.plane(plane)[static_cast<std::size_t>(line * Vga::kBytesPerLine + byte)] = value;
  };
  struct Step {
    const char* what;
    std::function<void()> change;
    int first, end;
  };
  // The steps build on each other and their order matters. The last one clears the byte that the
  // third step set; without that earlier step it would change nothing and report no lines.
  const Step steps[] = {
      {"the first frame", [] {}, 0, 480},
      {"nothing", [] {}, 0, 0},
      {"a byte of plane 3", [&] { poke(3, 200, 40, 0x81); }, 200, 201},
      {"lines 10 and 300",
       [&] {
         poke(0, 10, 0, 0xFF);
         poke(2, 300, 79, 0x01);
       },
       10, 301},
      {"the last byte", [&] { poke(1, 479, 79, 0x80); }, 479, 480},
      {"below the screen", [&] { poke(0, 500, 0, 0xFF); }, 0, 0},
      {"a DAC colour",
       [&] {
         // The DAC entry is looked up through palette register 5, so the colour changed is one
         // that the screen's 16 colours can show.
         vga.set_dac(vga.palette(5), {63, 0, 63});
       },
       0, 480},
      {"a palette register", [&] { vga.set_palette(1, 0x3F); }, 0, 480},
      {"a byte put back", [&] { poke(3, 200, 40, 0); }, 200, 201},
  };
  // Declared outside the loop because each update is compared with the state left by the one
  // before; a new object would convert all 480 lines each time.
  PlanarRgba frame;
  std::vector<std::uint32_t> whole;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    const PlanarRgba::Lines lines = frame.Update(vga);
    // Any range whose ends are equal counts as empty and is read as 0, 0, so the test does not
    // depend on where an empty range lies.
    EXPECT_EQ(lines.first == lines.end ? 0 : lines.first, step.first);
    EXPECT_EQ(lines.first == lines.end ? 0 : lines.end, step.end);
    // The full conversion is the reference: a range can be right while the pixels kept from
    // earlier steps are stale, and only this comparison shows that.
    PlanarToRgba(vga, whole);
    EXPECT_TRUE(frame.rgba() == whole);
  }
}

// The text mode's frame: only the cells that changed are drawn again (a
// character, the cursor's old and new cells, the blinking characters as
// their phase turns), all of them when a colour or the blink bit changes;
// the frame is always the one RenderScreen gives.
TEST(WindowFrames, OnlyTheTextCellsThatChangedAreDrawnAgain) {
  testing::TestMachine tm;
  tm->bios.SetMode(0x03);
  Vga& vga = tm->vga;
  auto put = [&vga](int row, int column, std::uint8_t ch, std::uint8_t attr) {
    // A cell is two bytes, the character and then its attribute, so row 3, column 5 is at (3 * 80
    // + 5) * 2 = 490.
    const auto at = static_cast<std::size_t>(row * Vga::kTextColumns + column) * 2;
    vga.b800()[at] = ch;
    vga.b800()[at + 1] = attr;
  };
  struct Step {
    const char* what;
    std::function<void()> change;
    // A cursor at -1, -1 is hidden. chars_on is the blink phase: when false, characters with the
    // blink attribute are not drawn.
    int cursor_row, cursor_column;
    bool chars_on;
    int first, end;
  };
  // The OR makes sure blinking is on whatever the mode set, so that attribute 0x87 blinks and the
  // later XOR step really turns it off.
  vga.set_attr_mode_control(vga.attr_mode_control() | 0x08);  // bit 7 of an attribute blinks
  // Ranges are in pixel lines, 16 to a text row, so row 3 is 48 to 64. Moving the cursor from row
  // 10 to row 12 must redraw both cells, hence 160 to 208. Writing the same character again
  // reports nothing, because the contents count and not the write.
  const Step steps[] = {
      {"the first frame", [] {}, -1, -1, true, 0, 400},
      {"nothing", [] {}, -1, -1, true, 0, 0},
      {"a character", [&] { put(3, 5, 'A', 0x07); }, -1, -1, true, 48, 64},
      {"the cursor shown", [] {}, 10, 0, true, 160, 176},
      {"the cursor moved", [] {}, 12, 4, true, 160, 208},
      {"the cursor hidden", [] {}, -1, -1, true, 192, 208},
      {"a blinking character", [&] { put(20, 1, 'B', 0x87); }, -1, -1, true, 320, 336},
      {"its phase turns", [] {}, -1, -1, false, 320, 336},
      {"the same character again", [&] { put(3, 5, 'A', 0x07); }, -1, -1, false, 0, 0},
      {"a DAC colour",
       [&] {
         vga.set_dac(vga.palette(7), {63, 0, 0});
       },
       -1, -1, false, 0, 400},
      {"the blink bit", [&] { vga.set_attr_mode_control(vga.attr_mode_control() ^ 0x08); }, -1, -1,
       false, 0, 400},
      {"the last cell", [&] { put(24, 79, 'Z', 0x1E); }, 24, 79, false, 384, 400},
  };
  TextRgba frame;
  std::vector<std::uint32_t> whole;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    const TextRgba::Lines lines =
        frame.Update(vga, step.cursor_row, step.cursor_column, step.chars_on);
    EXPECT_EQ(lines.first == lines.end ? 0 : lines.first, step.first);
    EXPECT_EQ(lines.first == lines.end ? 0 : lines.end, step.end);
    // The reference must be drawn with the same cursor and blink phase as the update, or the two
    // pictures would differ for reasons other than a missed cell.
    FrameToRgba(RenderScreen(vga, step.cursor_row, step.cursor_column, step.chars_on), whole);
    EXPECT_TRUE(frame.rgba() == whole);
  }
}

}  // namespace
}  // namespace pcx16
