// The one key map: the named keys under their key script and page names,
// the function keys with their modifiers, the hosts' own keys, and the rule
// for a UTF-8 character cut between two pieces of text.
#include <gtest/gtest.h>

#include <string>

#include "platform/host/keys/key_map.h"

namespace pcx16 {
namespace {

TEST(KeyMap, KeystrokesOfNamedKeysWithTheirModifiers) {
  constexpr KeyMods kNone{}, kShift{false, false, true}, kCtrl{true, false, false},
      kAlt{false, true, false}, kCtrlShift{true, false, true};
  struct Case {
    NamedKey key;
    KeyMods mods;
    Keystroke want;
  };
  const Case cases[] = {
      {NamedKey::kEnter, kNone, 0x1C0D},   {NamedKey::kEnter, kCtrl, 0x1C0D},
      {NamedKey::kEsc, kNone, 0x011B},     {NamedKey::kBackspace, kNone, 0x0E08},
      {NamedKey::kTab, kNone, 0x0F09},     {NamedKey::kTab, kShift, 0x0F00},
      {NamedKey::kUp, kNone, 0x4800},      {NamedKey::kPageDown, kShift, 0x5100},
      {NamedKey::kDelete, kNone, 0x5300},  {NamedKey::kF1, kNone, 0x3B00},
      {NamedKey::kF10, kNone, 0x4400},     {NamedKey::kF1, kShift, 0x5400},
      {NamedKey::kF10, kShift, 0x5D00},    {NamedKey::kF1, kCtrl, 0x5E00},
      {NamedKey::kF5, kCtrl, 0x6200},      {NamedKey::kF1, kAlt, 0x6800},
      {NamedKey::kF10, kAlt, 0x7100},      {NamedKey::kF11, kNone, 0x8500},
      {NamedKey::kF12, kNone, 0x8600},     {NamedKey::kF11, kShift, 0x8700},
      {NamedKey::kF12, kCtrl, 0x8A00},     {NamedKey::kF12, kAlt, 0x8C00},
      {NamedKey::kF3, kCtrlShift, 0x6000},  // Ctrl wins over Shift, as on the PC
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KeystrokeFor(c.key, c.mods), c.want)
        << "key " << static_cast<int>(c.key) << " ctrl " << c.mods.ctrl << " alt " << c.mods.alt
        << " shift " << c.mods.shift;
  }
}

TEST(KeyMap, ScriptAndPageNamesReachTheSameKeys) {
  struct Case {
    const char* script;  // nullptr: key scripts have no name for it
    const char* page;
    NamedKey key;
  };
  const Case cases[] = {
      {"enter", "Enter", NamedKey::kEnter},
      {"esc", "Escape", NamedKey::kEsc},
      {"backspace", "Backspace", NamedKey::kBackspace},
      {"tab", "Tab", NamedKey::kTab},
      {"up", "ArrowUp", NamedKey::kUp},
      {"right", "ArrowRight", NamedKey::kRight},
      {"home", "Home", NamedKey::kHome},
      {"end", "End", NamedKey::kEnd},
      {nullptr, "PageUp", NamedKey::kPageUp},
      {nullptr, "Insert", NamedKey::kInsert},
      {"f1", "F1", NamedKey::kF1},
      {"f10", "F10", NamedKey::kF10},
      {"f12", "F12", NamedKey::kF12},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PageKeyNamed(c.page), c.key) << c.page;
    if (c.script != nullptr) {
      EXPECT_EQ(ScriptKeyNamed(c.script), c.key) << c.script;
    }
  }
  for (const char* unknown : {"", "Enter", "f13", "F0", "escape", "pageup"})
    EXPECT_FALSE(ScriptKeyNamed(unknown)) << unknown;
  for (const char* unknown : {"", "enter", "F13", "Dead", "Unidentified", "a"})
    EXPECT_FALSE(PageKeyNamed(unknown)) << unknown;
}

TEST(KeyMap, TheHostsOwnKeys) {
  struct Case {
    NamedKey key;
    KeyMods mods;
    HostKey want;
  };
  const Case cases[] = {
      {NamedKey::kF5, {true, false, false}, HostKey::kSnapshot},
      {NamedKey::kF5, {true, false, true}, HostKey::kSnapshot},
      {NamedKey::kF5, {true, true, false}, HostKey::kNone},  // Ctrl+Alt+F5: the program's
      {NamedKey::kF5, {}, HostKey::kNone},
      {NamedKey::kF6, {true, false, false}, HostKey::kRecord},
      {NamedKey::kEnter, {false, true, false}, HostKey::kFullScreen},
      {NamedKey::kEnter, {true, true, false}, HostKey::kNone},
      {NamedKey::kInsert, {false, false, true}, HostKey::kPaste},
      {NamedKey::kInsert, {true, false, true}, HostKey::kNone},
      {NamedKey::kF7, {true, false, false}, HostKey::kNone},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HostKeyFor(c.key, c.mods), c.want) << "key " << static_cast<int>(c.key);
  }
}

TEST(KeyMap, ACutCharacterIsOneThatMoreBytesComplete) {
  struct Case {
    std::string bytes;
    bool cut;
  };
  const Case cases[] = {
      {"\xC3", true},          // é's first byte
      {"\xE2\x82", true},      // € without its last
      {"\xF0\x9F\x98", true},  // an emoji's first three
      {"\xC3\xA9", false},     // whole
      {"a", false},            //
      {"", false},             //
      {"\x80", false},         // a continuation byte alone
      {"\xC1", false},         // an overlong lead: never whole
      {"\xF5", false},         // past U+10FFFF
      {"\xE2"
       "a",
       false},                      // broken by a plain byte
      {"\xF0\x9F\x98\x80", false},  // four bytes: whole or wrong, not cut
  };
  for (const Case& c : cases)
    EXPECT_EQ(CutUtf8Character(c.bytes), c.cut) << testing::PrintToString(c.bytes);
}

}  // namespace
}  // namespace pcx16
