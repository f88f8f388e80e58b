/*
 * Turns pasted UTF-8 into keystrokes and keeps them in a queue, from which Feed moves them to the
 * keyboard in order.
 */
#include "platform/host/keys/paste.h"

#include "platform/host/keys/key_map.h"
#include "platform/pc/cp437.h"

namespace pcx16 {

Keystroke PastedKeystroke(char32_t c) {
  if (c == U'\n') return KeystrokeFor(NamedKey::kEnter);
  return KeystrokeForChar(UnicodeToCp437(c).value_or('?'));
}

std::vector<Keystroke> KeystrokesForText(std::string_view utf8) {
  std::vector<Keystroke> keys;
  while (!utf8.empty()) {
    if (utf8.starts_with("\r\n")) utf8.remove_prefix(1);  // the LF makes the Enter
    const auto c = DecodeUtf8(utf8);
    utf8.remove_prefix(c ? c->length : 1);
    keys.push_back(PastedKeystroke(c ? c->code : U'?'));
  }
  return keys;
}

// Each call decodes its text by itself, so a character split over two calls becomes a '?' for each
// byte.
void PasteQueue::Add(std::string_view utf8) {
  const std::vector<Keystroke> keys = KeystrokesForText(utf8);
  keys_.insert(keys_.end(), keys.begin(), keys.end());
}

// Keys that find no room stay queued for the next call.
bool PasteQueue::Feed(Keyboard& keyboard) {
  bool fed = false;
  while (!keys_.empty() && !keyboard.Full()) {
    keyboard.Push(keys_.front());
    keys_.pop_front();
    fed = true;
  }
  return fed;
}

}  // namespace pcx16
