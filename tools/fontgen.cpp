// Build-time tool: reads two PC screen fonts (PSF 1 or 2, gzip-compressed), an
// 8 x 16 and an 8 x 8 one, picks the glyph of each code page 437 character
// through the fonts' Unicode tables, and writes them as C++ arrays. A glyph
// neither has comes from a companion font beside the 8 x 16 one, or from the
// other size.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/pc/cp437.h"

namespace {

struct Font {
  int height = 0;
  int width = 0;
  std::vector<std::vector<std::uint8_t>> glyphs;
  std::map<char32_t, int> by_unicode;
};

bool ReadGz(const char* path, std::vector<std::uint8_t>& out) {
  gzFile f = gzopen(path, "rb");
  if (!f) return false;
  std::uint8_t buf[65536];
  int n = 0;
  while ((n = gzread(f, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
  gzclose(f);
  return n == 0;
}

std::uint32_t Le32(const std::vector<std::uint8_t>& d, std::size_t at) {
  return static_cast<std::uint32_t>(d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) |
                                    (d[at + 3] << 24));
}

bool Parse(const std::vector<std::uint8_t>& d, Font& font, std::string& error) {
  std::size_t at = 0;
  std::size_t count = 0, charsize = 0;
  bool has_table = false, psf2 = false;
  if (d.size() >= 4 && d[0] == 0x36 && d[1] == 0x04) {
    count = (d[2] & 1) ? 512 : 256;
    has_table = (d[2] & 2) != 0;
    charsize = d[3];
    font.height = d[3];
    font.width = 8;
    at = 4;
  } else if (d.size() >= 32 && Le32(d, 0) == 0x864AB572u) {
    psf2 = true;
    const std::uint32_t header = Le32(d, 8);
    has_table = (Le32(d, 12) & 1) != 0;
    count = Le32(d, 16);
    charsize = Le32(d, 20);
    font.height = static_cast<int>(Le32(d, 24));
    font.width = static_cast<int>(Le32(d, 28));
    at = header;
  } else {
    error = "not a PSF font";
    return false;
  }
  if (font.width != 8 || at + count * charsize > d.size()) {
    error = "unexpected font layout";
    return false;
  }
  for (std::size_t i = 0; i < count; ++i) {
    font.glyphs.emplace_back(d.begin() + static_cast<long>(at + i * charsize),
                             d.begin() + static_cast<long>(at + (i + 1) * charsize));
  }
  at += count * charsize;
  if (!has_table) {
    error = "font has no Unicode table";
    return false;
  }
  for (std::size_t g = 0; g < count && at < d.size(); ++g) {
    bool in_sequence = false;
    while (at < d.size()) {
      if (!psf2) {
        if (at + 1 >= d.size()) break;
        const char32_t u = static_cast<char32_t>(d[at] | (d[at + 1] << 8));
        at += 2;
        if (u == 0xFFFF) break;
        if (u == 0xFFFE) in_sequence = true;
        if (!in_sequence && u != 0xFFFE) font.by_unicode.emplace(u, static_cast<int>(g));
      } else {
        const std::uint8_t b = d[at];
        if (b == 0xFF) {
          ++at;
          break;
        }
        if (b == 0xFE) {
          in_sequence = true;
          ++at;
          continue;
        }
        const auto c = pcx16::DecodeUtf8(
            std::string_view(reinterpret_cast<const char*>(d.data()) + at, d.size() - at));
        if (!c) {
          ++at;  // not a character: the table goes on at the next byte
          continue;
        }
        const char32_t u = c->code;
        at += c->length;
        if (!in_sequence) font.by_unicode.emplace(u, static_cast<int>(g));
      }
    }
  }
  return true;
}

// Near forms for code points a console font may lack.
const std::map<char32_t, char32_t> kFallback = {
    {0x2302, 0x25B3}, {0x2310, 0x00AC}, {0x2320, 0x222B}, {0x2321, 0x222B}, {0x263A, 0x25CB},
    {0x263B, 0x25CF}, {0x2642, 0x004D}, {0x2640, 0x0046}, {0x266A, 0x266B}, {0x263C, 0x00A4},
    {0x25BA, 0x25B6}, {0x25C4, 0x25C0}, {0x21A8, 0x2195}, {0x221F, 0x2514}, {0x25AC, 0x2582},
    {0x2022, 0x00B7}, {0x25D8, 0x2588}, {0x25D9, 0x2588}, {0x25CB, 0x006F},
};

using Glyphs = std::vector<std::vector<std::uint8_t>>;  // 256 entries, empty when missing

// The glyph of a code page 437 character from the first font that has it,
// fitted to the cell height (a shorter glyph is centred).
std::vector<std::uint8_t> GlyphFor(const std::vector<Font>& fonts, std::uint8_t ch, int rows) {
  if (ch == 0) return std::vector<std::uint8_t>(static_cast<std::size_t>(rows), 0);
  const char32_t u = pcx16::Cp437ToUnicode(ch);
  for (const Font& font : fonts) {
    auto it = font.by_unicode.find(u);
    if (it == font.by_unicode.end()) {
      auto fb = kFallback.find(u);
      if (fb != kFallback.end()) it = font.by_unicode.find(fb->second);
    }
    if (it == font.by_unicode.end()) continue;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(rows), 0);
    for (int r = 0; r < rows; ++r) {
      const int src = r - (rows - font.height) / 2;
      if (src >= 0 && src < font.height)
        out[static_cast<std::size_t>(r)] =
            font.glyphs[static_cast<std::size_t>(it->second)][static_cast<std::size_t>(src)];
    }
    return out;
  }
  return {};
}

Glyphs Pick(const std::vector<Font>& fonts, int rows) {
  Glyphs g(256);
  for (int ch = 0; ch < 256; ++ch)
    g[static_cast<std::size_t>(ch)] = GlyphFor(fonts, static_cast<std::uint8_t>(ch), rows);
  return g;
}

// A character that only one size has: the 8 x 8 form takes row pairs of the
// 8 x 16 one, the 8 x 16 form doubles the rows of the 8 x 8 one.
void FillFromOtherSize(Glyphs& g16, Glyphs& g8) {
  for (std::size_t ch = 0; ch < 256; ++ch) {
    if (g8[ch].empty() && !g16[ch].empty()) {
      g8[ch].assign(8, 0);
      for (std::size_t r = 0; r < 8; ++r)
        g8[ch][r] = static_cast<std::uint8_t>(g16[ch][2 * r] | g16[ch][2 * r + 1]);
    } else if (g16[ch].empty() && !g8[ch].empty()) {
      g16[ch].assign(16, 0);
      for (std::size_t r = 0; r < 16; ++r) g16[ch][r] = g8[ch][r / 2];
    }
  }
}

int Emit(std::ostream& out, const char* name, const Glyphs& glyphs, int rows) {
  int missing = 0;
  out << "const std::array<std::array<std::uint8_t, " << rows << ">, 256> " << name << " = {{\n";
  for (const auto& g : glyphs) {
    if (g.empty()) ++missing;
    out << "    {{";
    for (int r = 0; r < rows; ++r) {
      out << (g.empty() ? 0 : int{g[static_cast<std::size_t>(r)]}) << (r + 1 < rows ? ", " : "");
    }
    out << "}},\n";
  }
  out << "}};\n";
  return missing;
}

// Another font of the same family beside the given one fills what it lacks
// (the VGA-style 8 x 16 fonts differ in which symbols they carry).
const char* const kCompanion16 = "FullGreek-VGA16.psf.gz";

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: fontgen FONT8x16.psf.gz FONT8x8.psf.gz OUT.cpp\n";
    return 2;
  }
  std::vector<Font> fonts16(1), fonts8(1);
  for (int i = 0; i < 2; ++i) {
    std::vector<std::uint8_t> data;
    std::string error;
    if (!ReadGz(argv[1 + i], data) || !Parse(data, i == 0 ? fonts16[0] : fonts8[0], error)) {
      std::cerr << "fontgen: " << argv[1 + i] << ": " << (error.empty() ? "cannot read" : error)
                << "\n";
      return 1;
    }
  }
  {
    std::string companion = argv[1];
    const auto slash = companion.rfind('/');
    companion = (slash == std::string::npos ? std::string() : companion.substr(0, slash + 1)) +
                kCompanion16;
    std::vector<std::uint8_t> data;
    std::string error;
    Font extra;
    if (companion != argv[1] && ReadGz(companion.c_str(), data) && Parse(data, extra, error) &&
        extra.height == fonts16[0].height) {
      fonts16.push_back(std::move(extra));
    }
  }
  Glyphs g16 = Pick(fonts16, 16), g8 = Pick(fonts8, 8);
  FillFromOtherSize(g16, g8);
  std::ofstream out(argv[3]);
  out << "// Generated by fontgen from " << argv[1] << " and " << argv[2] << ".\n"
      << "#include \"platform/pc/font.h\"\n\nnamespace pcx16 {\n\n";
  const int missing16 = Emit(out, "kFont8x16", g16, 16);
  const int missing8 = Emit(out, "kFont8x8", g8, 8);
  out << "\n}  // namespace pcx16\n";
  if (!out) {
    std::cerr << "fontgen: cannot write " << argv[3] << "\n";
    return 1;
  }
  if (missing16 + missing8 > 0) {
    std::cerr << "fontgen: " << missing16 << " + " << missing8 << " characters without a glyph\n";
  }
  return 0;
}
