// Writes the picture seeds of the fuzz targets (fuzz/corpus/<target>/) and
// the regression corpus of damaged pictures (fuzz/regression/) with the
// project's PCX writer: seedgen FUZZ_FOLDER. The files are kept in the
// repository; this is run again only to change them.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "output/output_file.h"
#include "pcxfile/header.h"
#include "pcxfile/writer.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using pcxfile::PcxHeader;

fs::path g_root;

void Put(const std::string& target, const std::string& name, const Bytes& data) {
  const fs::path dir = g_root / target;
  std::error_code ec;
  fs::create_directories(dir, ec);
  std::string error;
  // A failed write ends the program with code 1, leaving the seeds after it unwritten.
  if (!pcx16::WriteOutput(dir / name, data, pcx16::Existing::kReplace, &error)) {
    std::fprintf(stderr, "seedgen: %s\n", error.c_str());
    std::exit(1);
  }
}

// The fields are taken as int and narrowed to 16 bits, so -1 is stored as FFFFh. Callers use this
// for row lengths and line numbers no sound picture has.
PcxHeader Header(int bits, int planes, int ymin, int ymax, int bytes_per_line, int xmax = 639) {
  PcxHeader h;
  h.BitsPerPixel = static_cast<std::uint8_t>(bits);
  h.NPlanes = static_cast<std::uint8_t>(planes);
  h.Ymin = static_cast<std::int16_t>(ymin);
  h.Ymax = static_cast<std::int16_t>(ymax);
  h.Xmax = static_cast<std::int16_t>(xmax);
  h.BytesPerLine = static_cast<std::int16_t>(bytes_per_line);
  // Entry 1 is 19, 239, 80. Blue wraps at 256: entry 4 gets 320 - 256 = 64.
  for (std::size_t i = 0; i < 16; ++i) {
    h.ColorMap[3 * i] = static_cast<std::uint8_t>(i * 16 + 3);
    h.ColorMap[3 * i + 1] = static_cast<std::uint8_t>(255 - i * 16);
    h.ColorMap[3 * i + 2] = static_cast<std::uint8_t>((i * 80) & 0xFF);
  }
  return h;
}

// The data is not measured against the header, which lets a seed hold too few or too many bytes
// for its size.
Bytes With(const PcxHeader& h, const Bytes& data) {
  Bytes out = pcxfile::HeaderBytes(h);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

Bytes Repeat(const Bytes& piece, int times) {
  Bytes out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), piece.begin(), piece.end());
  return out;
}

// A picture of the given size in colour values, coded as an encoder would.
Bytes Planar(int width, int height) {
  pcxfile::Picture p(width, height);
  // Every third pixel is 0, which breaks up long runs: row 0 begins 0, 5, 10, 0, 4, 9.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      p.at(x, y) = static_cast<std::uint8_t>(x % 3 == 0 ? 0 : (x * 37 + y * 11) % 16);
  std::vector<pcxfile::Rgb> colours(16);
  for (std::size_t i = 0; i < 16; ++i)
    colours[i] = {static_cast<std::uint8_t>(i * 16), static_cast<std::uint8_t>(255 - i * 16), 0x40};
  return pcxfile::EncodePlanar(p, colours);
}

Bytes Cga(int width, int height) {
  pcxfile::Picture p(width, height);
  // Blocks 10 pixels wide and 20 high take the values 0-3 in turn: pixel (25, 40) is (2 + 2) % 4 =
  // 0.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) p.at(x, y) = static_cast<std::uint8_t>((x / 10 + y / 20) % 4);
  const std::vector<pcxfile::Rgb> colours = {
      {0, 0, 0}, {0, 255, 255}, {255, 0, 255}, {255, 255, 255}};
  return pcxfile::EncodeCga(p, colours);
}

// In coded data a byte from C0h up is a count in its low six bits, and the next byte is the value
// repeated: C3h 80h stands for three bytes 80h.
void LoaderSeeds() {
  Put("showpcx", "small-4-planes.pcx", Planar(64, 6));
  // Each piece decodes to 4 bytes, one line; six pieces are two more than the four lines need.
  Put("showpcx", "one-plane.pcx", With(Header(1, 1, 0, 3, 4, 31), Repeat({0x11, 0xC3, 0x80}, 6)));
  // Five single bytes leave 3 free in the first 8-byte plane row, so the run of 10 has 7 bytes
  // left over at its end.
  Put("showpcx", "run-across-planes.pcx",
      With(Header(1, 4, 0, 1, 8), {1, 2, 3, 4, 5, 0xCA, 0x77, 9, 8, 7, 6, 5, 4, 3, 2, 1}));
  // The picture needs 3 x 4 x 4 = 48 bytes, fewer than the first run of 63 alone.
  Put("showpcx", "run-past-the-line.pcx",
      With(Header(1, 4, 0, 2, 4), Repeat({0xFF, 0x11, 0x22}, 4)));
  // Ymax lies below Ymin too, and C0h is a run of length 0.
  Put("showpcx", "row-length-zero.pcx", With(Header(1, 4, 5, 2, 0), {0xC0, 0x99, 0x42}));
  Put("showpcx", "row-length-negative.pcx",
      With(Header(1, 4, 0, 3, -2), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
  Put("showpcx", "wide-rows.pcx", With(Header(1, 4, 0, 1, 100), Repeat({0xFF, 0x0F}, 16)));
  // The header asks for 480 x 320 = 153600 bytes; the data decodes to 10 x (63 + 17) = 800, two
  // and a half lines.
  Put("showpcx", "truncated.pcx",
      With(Header(1, 4, 0, 479, 80), Repeat({0xFF, 0x21, 0xD1, 0x21}, 10)));
  // One piece decodes to one 4-byte line, so 200 of the 600 lines have data.
  Put("showpcx", "tall.pcx", With(Header(1, 4, 0, 599, 1), Repeat({0xC1, 0x80, 1, 2, 3}, 200)));
  // Behind the 128 header bytes, 895 zeros put C5h at file offset 1023 and its data byte at 1024.
  Bytes edge(1023 - 128, 0);  // a count byte as the last byte of the first block
  edge.insert(edge.end(), {0xC5, 0xAB});
  edge.resize(edge.size() + 600, 0);
  Put("showpcx", "count-byte-at-block-end.pcx", With(Header(1, 4, 0, 10, 80), edge));
  Put("showpcx", "header-only.pcx", pcxfile::HeaderBytes(Header(1, 4, 0, 0, 1)));
  Put("showpcx", "short.pcx", {0x0A, 0x05, 0x01, 0x01});
  Put("showpcx", "refused-bits.pcx", With(Header(8, 1, 0, 479, 80), Bytes(16, 0)));
  Put("showpcx", "whole-screen.pcx", Planar(640, 480));

  Put("showpcx_screen", "four-lines.pcx", Planar(640, 4));
  // Ymax is FFFFh, so (Ymax + 1) x 80 is 0 in 16 bits, the case where the screen target expects
  // one line.
  Put("showpcx_screen", "ymax-ffff.pcx", With(Header(1, 4, 0, -1, 80), Repeat({0xFF, 0x3C}, 12)));
  Put("showpcx_screen", "refused-planes.pcx", With(Header(1, 3, 0, 1, 80), Bytes(8, 0)));

  Put("showpcx_cga", "stripes.pcx", Cga(320, 200));
  // The values 0-77 are all below C0h and stand for themselves in columns 0-77; the run of five
  // then covers columns 78-82.
  Bytes past(78);
  for (std::size_t i = 0; i < past.size(); ++i) past[i] = static_cast<std::uint8_t>(i);
  past.insert(past.end(), {0xC5, 0xEE});
  const Bytes runs = Repeat({0xFF, 0x55}, 8);
  past.insert(past.end(), runs.begin(), runs.end());
  Put("showpcx_cga", "run-past-column-79.pcx", With(Header(2, 1, 0, 199, 80, 319), past));
}

// The whole programs: byte 0 the program, bytes 1-2 the picture's length,
// the picture, the keys after the picture's name.
Bytes Program(int program, const Bytes& picture, const std::string& keys) {
  // The length goes low byte first in 16 bits, so a picture here must stay below 65536 bytes: 700
  // is stored as BCh, 02h.
  Bytes out = {static_cast<std::uint8_t>(program), static_cast<std::uint8_t>(picture.size() & 0xFF),
               static_cast<std::uint8_t>(picture.size() >> 8)};
  out.insert(out.end(), picture.begin(), picture.end());
  out.insert(out.end(), keys.begin(), keys.end());
  return out;
}

void ProgramSeeds() {
  const Bytes small = Planar(64, 6);
  Put("programs", "viewer.bin", Program(0, small, " "));
  Put("programs", "viewer-break.bin", Program(0, small, "{Ctrl-Break}"));
  Put("programs", "converter.bin", Program(1, small, " 0\n0\n31\n5\n "));
  Put("programs", "converter-retry.bin", Program(1, small, " 700\n-1\n0\n0\n639\n479\n2\n3\n "));
  Put("programs", "converter-bad-number.bin", Program(1, small, " 1x\n"));
  Put("programs", "cgaview.bin", Program(2, Cga(320, 8), "{wait 1} "));
  Put("programs", "no-picture.bin", Program(0, {}, "\n "));
}

// Damaged pictures that found faults or could: every bits x planes
// combination, row lengths 0, odd and from 8000h to FFFFh, runs across plane
// and line ends, a count byte at the end of the block buffer and of the file,
// truncations. The suite runs each through every loader.
void Regression() {
  // One piece decodes to 3 + 1 + 63 + 1 = 68 bytes. C1h C0h is a run of one, the only way to code
  // a value of C0h or more.
  const Bytes data = Repeat({0xC3, 0x5A, 0x17, 0xFF, 0x81, 0xC1, 0xC0}, 300);
  for (const int bits : {1, 2, 4, 8})
    for (const int planes : {1, 2, 3, 4})
      Put("regression", "bits" + std::to_string(bits) + "-planes" + std::to_string(planes) + ".pcx",
          With(Header(bits, planes, 0, 19, 40), data));
  // The mask keeps a minus sign out of the name: -1 gives bpl-65535.pcx.
  for (const int bpl : {0, 1, 79, 81, 0x7FFF, -0x8000, -0x7FFF, -2, -1})
    Put("regression", "bpl-" + std::to_string(bpl & 0xFFFF) + ".pcx",
        With(Header(1, 4, 0, 9, bpl), data));
  Put("regression", "cga-bpl-0.pcx", With(Header(2, 1, 0, 199, 0, 319), data));
  Put("regression", "cga-bpl-ffff.pcx", With(Header(2, 1, 0, 199, -1, 319), data));
  // Rows are 3 bytes, so a run of 7 started at a row's beginning crosses two plane ends.
  Put("regression", "run-across-plane-ends.pcx",
      With(Header(1, 4, 0, 3, 3), Repeat({0xC7, 0x99}, 40)));
  // A run of 63 covers twelve 5-byte lines and 3 bytes of the next.
  Put("regression", "run-across-line-ends.pcx",
      With(Header(1, 1, 0, 30, 5), Repeat({0xFF, 0x3C}, 40)));
  Bytes at_block_end(1024 - 128 - 1, 0x11);
  at_block_end.push_back(0xC9);  // its data byte begins the next block
  at_block_end.resize(at_block_end.size() + 2000, 0x22);
  Put("regression", "count-at-block-end.pcx", With(Header(1, 4, 0, 20, 80), at_block_end));
  Put("regression", "count-at-file-end.pcx", With(Header(1, 4, 0, 20, 80), {0x01, 0x02, 0xC5}));
  // Ymax - Ymin + 1 is -65534 here, which is 2 in 16 bits; for the next picture it is 65536, which
  // is 0.
  Put("regression", "lines-wrap.pcx", With(Header(1, 4, 0x7FFF, -0x8000, 8), data));
  Put("regression", "lines-zero.pcx", With(Header(1, 4, -0x8000, 0x7FFF, 4), data));
  Put("regression", "many-lines.pcx", With(Header(1, 4, 0, 0x7FFF, 80), data));
  Put("regression", "bad-manufacturer.pcx", [] {
    PcxHeader h = Header(1, 4, 0, 9, 80);
    h.Manufacturer = 0x0B;
    return With(h, Bytes(100, 0x33));
  }());
  Put("regression", "not-run-length.pcx", [] {
    PcxHeader h = Header(1, 4, 0, 9, 80);
    h.Encoding = 0;
    // 3200 is 10 lines x 4 planes x 80 bytes uncoded; as coded data each C5h would be a count.
    return With(h, Bytes(3200, 0xC5));
  }());
  const Bytes whole = Planar(640, 480);
  // The cuts fall on either side of the header's end at 128 and of offset 1024, besides an empty
  // file, half the picture and all but its last byte.
  for (const std::size_t cut :
       {std::size_t{0}, std::size_t{1}, std::size_t{64}, std::size_t{127}, std::size_t{128},
        std::size_t{129}, std::size_t{1023}, std::size_t{1024}, std::size_t{1025}, whole.size() / 2,
        whole.size() - 1})
    Put("regression", "cut-" + std::to_string(cut) + ".pcx",
        Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: seedgen FUZZ_FOLDER\n");
    return 2;
  }
  const fs::path fuzz = argv[1];
  // Put creates folders as needed, so a mistyped path has to be caught before the first seed.
  if (!fs::is_directory(fuzz)) {
    std::fprintf(stderr, "seedgen: %s is not a folder\n", argv[1]);
    return 2;
  }
  g_root = fuzz / "corpus";
  LoaderSeeds();
  ProgramSeeds();
  // Put adds the target's name, so the damaged pictures land in regression beside corpus, not in
  // it.
  g_root = fuzz;
  Regression();
  return 0;
}
