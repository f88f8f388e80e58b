// The three loaders against a plain model of their steps, on random pictures:
// the model takes one byte at a time, writes one byte at a time through the
// adapter's write path and sets the map mask at every plane row, so any
// shortcut the loaders take (direct plane stores, wide stores, sixteen file
// bytes at a time) must leave exactly what the model leaves: display memory,
// registers, port writes, the module state and the block buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pcxfile/header.h"
#include "pcxfile/writer.h"
#include "pcxshow/item_reader.h"
#include "pcxshow/pcxshow.h"
#include "platform/runtime/graph.h"
#include "platform/simd/simd.h"
#include "tests/support/test_host.h"

namespace pcx16 {
namespace {

using pcxshow::PcxShow;
using PortLog = std::vector<std::pair<std::uint16_t, std::uint16_t>>;

// The loaders' steps, written out plainly.
class Model {
 public:
  explicit Model(Machine& m) : m_(m) {}

  std::uint16_t ShowPcx(const std::string& name) {
    if (!Open(name)) return error_;
    if (buf_[0] != 0x0A || buf_[3] != 1) return Close();
    planes_ = buf_[65];
    row_bytes_ = static_cast<std::int16_t>(Word(66));
    line_count_ = static_cast<std::int16_t>(static_cast<std::uint16_t>(Word(10) - Word(6) + 1));
    std::uint8_t rgb[48];
    for (std::size_t i = 0; i < 48; ++i) rgb[i] = static_cast<std::uint8_t>(buf_[16 + i] >> 2);
    m_.bios.SelectDacPaging(0x00, 0x01);
    m_.bios.LoadDacBlock(0, 16, rgb);
    index_ = 128;
    std::uint16_t offset = 0;
    line_ = 0;
    do {
      std::uint8_t mask = 1;
      if (planes_ == 4) Mask(mask);
      int column = 0;
      bool done = false;
      while (!done) {
        const auto [data, count] = Item();
        int written = 0;
        do {
          if (column >= 0 && column <= 79 && line_ >= 0 && line_ <= 479)
            m_.vga.WriteA000(static_cast<std::uint16_t>(offset + column), data);
          ++column;
          if (column >= row_bytes_) {
            const auto next = static_cast<std::uint8_t>((mask << 1) & 0x0F);
            if (planes_ == 4 && next != 0) {
              mask = next;
              Mask(mask);
              column = 0;
            } else {
              done = true;
              break;
            }
          }
        } while (++written < count);
      }
      offset = static_cast<std::uint16_t>(offset + 80);
      line_ = static_cast<std::int16_t>(line_ + 1);
    } while (line_ < line_count_);
    Mask(0x0F);
    return Close();
  }

  std::uint16_t ShowPcxScreen(const std::string& name) {
    if (!Open(name)) return error_;
    if (buf_[0] != 0x0A || buf_[3] != 1) return Close();
    screen_bytes_ = static_cast<std::uint16_t>((Word(10) + 1u) * 80u);
    if (buf_[65] != 4 || Word(66) != 80) return Close();
    index_ = 128;
    std::uint16_t offset = 0;
    do {
      std::uint8_t mask = 1;
      Mask(mask);
      int column = 0;
      bool done = false;
      while (!done) {
        const auto [data, count] = Item();
        int written = 0;
        do {
          m_.vga.WriteA000(static_cast<std::uint16_t>(offset + column), data);
          if (++column >= 80) {
            mask = static_cast<std::uint8_t>((mask << 1) & 0x0F);
            if (mask == 0) {
              done = true;
              break;
            }
            Mask(mask);
            column = 0;
          }
        } while (++written < count);
      }
      offset = static_cast<std::uint16_t>(offset + 80);
    } while (offset < screen_bytes_);
    Mask(0x0F);
    return Close();
  }

  std::uint16_t ShowPcxCga(const std::string& name) {
    if (!Open(name)) return error_;
    if (buf_[0] != 0x0A || buf_[3] != 2 || buf_[65] != 1 || Word(66) != 80) return Close();
    index_ = 128;
    std::uint16_t bank = 0, offset = 0;
    for (;;) {
      int column = 0;
      do {
        const auto [data, count] = Item();
        for (int k = 0; k < count; ++k)
          m_.vga.WriteB800(static_cast<std::uint16_t>(bank + offset + column++), data);
      } while (column < 80);
      bank ^= 0x2000;
      if (bank != 0) continue;
      offset = static_cast<std::uint16_t>(offset + 80);
      if (offset >= 8000) break;
    }
    return Close();
  }

  // What the loader's state must hold afterwards.
  void ExpectState(const pcxshow::PcxState& s, bool vga_loader, const std::string& what) const {
    EXPECT_TRUE(std::equal(buf_.begin(), buf_.end(), s.ReadBuffer())) << what << ": ReadBuffer";
    EXPECT_EQ(s.ReadIndex, index_) << what;
    if (vga_loader) {
      EXPECT_EQ(s.LineNumber, line_) << what;
      EXPECT_EQ(s.LineCount, line_count_) << what;
      EXPECT_EQ(s.RowBytes, row_bytes_) << what;
      EXPECT_EQ(s.PlaneCount, planes_) << what;
    }
    EXPECT_EQ(s.ScreenBytes, screen_bytes_) << what;
  }

 private:
  bool Open(const std::string& name) {
    // A name of 32 characters or more runs on into the block buffer.
    for (std::size_t i = 32; i <= name.size(); ++i)
      buf_[i - 32] = i < name.size() ? static_cast<std::uint8_t>(name[i]) : 0;
    const DosResult r = m_.dos.Open(name, 0);
    if (!r.ok()) {
      error_ = r.error;
      return false;
    }
    handle_ = r.value;
    Block();
    return true;
  }
  std::uint16_t Close() {
    m_.dos.Close(handle_);
    return 0;
  }
  void Block() {
    m_.dos.Read(handle_, buf_.data(), 1024);
    index_ = 0;
  }
  std::uint8_t Take() {
    const std::uint8_t b = buf_[index_];
    if (++index_ >= 1024) Block();
    return b;
  }
  std::pair<std::uint8_t, int> Item() {
    const std::uint8_t b = Take();
    if (b < 0xC0) return {b, 1};
    return {Take(), std::max(b & 0x3F, 1)};  // a count of 0 still writes once
  }
  std::uint16_t Word(int at) const {
    return static_cast<std::uint16_t>(buf_[static_cast<std::size_t>(at)] |
                                      buf_[static_cast<std::size_t>(at) + 1] << 8);
  }
  void Mask(std::uint8_t mask) { m_.Out16(0x3C4, static_cast<std::uint16_t>(mask << 8 | 0x02)); }

  Machine& m_;
  std::array<std::uint8_t, 1024> buf_{};
  std::uint16_t index_ = 0, handle_ = 0, error_ = 0, screen_bytes_ = 0;
  std::int16_t line_ = 0, row_bytes_ = 0, line_count_ = 0;
  std::uint8_t planes_ = 0;
};

// Everything a loader may change on the machine.
struct Snapshot {
  std::array<std::array<std::uint8_t, Vga::kPlaneBytes>, 4> planes;
  std::array<std::uint8_t, Vga::kB800Bytes> b800;
  std::vector<int> registers;
  explicit Snapshot(const Vga& v) : b800(v.b800()) {
    for (int k = 0; k < 4; ++k) planes[static_cast<std::size_t>(k)] = v.plane(k);
    registers = {v.mode(), v.seq_index(), v.gc_index(), v.attr_mode_control(), v.colour_select()};
    for (int i = 0; i < 5; ++i) registers.push_back(v.seq(i));
    for (int i = 0; i < 9; ++i) registers.push_back(v.gc(i));
    for (int i = 0; i < 16; ++i) registers.push_back(v.palette(i));
    for (int i = 0; i < 256; ++i)
      registers.push_back(v.dac(i).r << 12 | v.dac(i).g << 6 | v.dac(i).b);
  }
};

void ExpectSameMachine(const Vga& got, const Vga& want, const std::string& what) {
  const Snapshot a(got), b(want);
  for (std::size_t k = 0; k < 4; ++k) {
    const auto diff = std::mismatch(a.planes[k].begin(), a.planes[k].end(), b.planes[k].begin());
    EXPECT_TRUE(diff.first == a.planes[k].end())
        << what << ": plane " << k << " differs at offset " << (diff.first - a.planes[k].begin());
  }
  EXPECT_TRUE(a.b800 == b.b800) << what << ": B800h memory";
  const auto reg_diff = std::mismatch(a.registers.begin(), a.registers.end(), b.registers.begin());
  EXPECT_TRUE(reg_diff.first == a.registers.end())
      << what << ": register " << (reg_diff.first - a.registers.begin()) << " differs";
}

// Picture data of a few kinds, as encoders write it and as damaged files hold it.
std::vector<std::uint8_t> Data(std::mt19937& rng, std::size_t bytes) {
  std::vector<std::uint8_t> out;
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const int kind = pick(5);
  while (out.size() < bytes) {
    const int what = kind == 0 ? 0 : kind == 1 ? pick(3) : kind == 2 ? 3 + pick(2) : pick(6);
    switch (what) {
      case 0:  // noise: every byte as it comes
        out.push_back(static_cast<std::uint8_t>(rng()));
        break;
      case 1:  // a lone data byte
        out.push_back(static_cast<std::uint8_t>(pick(0xC0)));
        break;
      case 2:  // a data byte of C0h or more behind C0h or C1h
        out.push_back(static_cast<std::uint8_t>(0xC0 + pick(2)));
        out.push_back(static_cast<std::uint8_t>(0xC0 + pick(64)));
        break;
      case 3:  // a long run, as flat artwork gives
        out.push_back(static_cast<std::uint8_t>(0xC0 + 40 + pick(24)));
        out.push_back(static_cast<std::uint8_t>(rng()));
        break;
      case 4:  // a run of any length
        out.push_back(static_cast<std::uint8_t>(0xC0 + pick(64)));
        out.push_back(static_cast<std::uint8_t>(rng()));
        break;
      default:  // a stretch of count bytes and data bytes of C0h and more
        for (int k = pick(8); k >= 0; --k)
          out.push_back(static_cast<std::uint8_t>(0xC0 + pick(64)));
        break;
    }
  }
  return out;
}

struct Case {
  pcxfile::PcxHeader fields;
  std::vector<std::uint8_t> data;
  std::uint8_t map_mask = 0x0F;
  bool plain = true;
  std::size_t file_bytes = SIZE_MAX;  // where the file is cut, header included
};

Case RandomVgaCase(std::mt19937& rng, bool full_screen) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  Case c;
  pcxfile::PcxHeader& f = c.fields;
  if (pick(20) == 0) f.Manufacturer = 0x05;
  if (pick(20) == 0) f.BitsPerPixel = 8;
  static constexpr std::uint8_t kPlanes[] = {4, 4, 4, 4, 1, 3};
  f.NPlanes = kPlanes[pick(6)];
  static constexpr std::int16_t kRows[] = {80, 80, 80, 80, 40, 100, 79, 81, 64, 16, 1, 0, -32768};
  f.BytesPerLine = full_screen && pick(8) != 0 ? 80 : kRows[pick(13)];
  static constexpr std::int16_t kLines[] = {1, 2, 3, 100, 479, 480, 481, 600, 819, 820, 0, -5};
  f.Ymin = static_cast<std::int16_t>(pick(3) == 0 ? pick(200) : 0);
  f.Ymax = static_cast<std::int16_t>(f.Ymin + kLines[pick(12)] - 1);
  if (full_screen && pick(10) == 0) f.Ymax = -1;
  for (auto& v : f.ColorMap) v = static_cast<std::uint8_t>(rng());
  const int row = std::max<int>(f.BytesPerLine, 1);
  const int lines = std::clamp(f.Ymax - f.Ymin + 1, 1, 900);
  // Sometimes the whole picture, sometimes the file ends early.
  auto bytes = static_cast<std::size_t>(row * f.NPlanes * lines * 5 / 4);
  if (pick(3) == 0) bytes = static_cast<std::size_t>(pick(static_cast<int>(bytes) + 1));
  c.data = Data(rng, bytes);
  static constexpr std::uint8_t kMasks[] = {0x0F, 0x0F, 0x01, 0x04, 0x05, 0x00};
  c.map_mask = kMasks[pick(6)];
  c.plain = pick(6) != 0;
  return c;
}

// Both machines as the graphics start leaves them, with the same planes.
void Prepare(Machine& m, const Case& c, std::uint32_t seed) {
  std::mt19937 fill(seed);
  for (int k = 0; k < 4; ++k)
    for (auto& b : m.vga.plane(k)) b = static_cast<std::uint8_t>(fill());
  for (auto& b : m.vga.b800()) b = static_cast<std::uint8_t>(fill());
  m.Out16(0x3C4, static_cast<std::uint16_t>(c.map_mask << 8 | 0x02));
  // Not the default write state: bit mask 3Ch, so every write goes through
  // the adapter's own path.
  m.Out16(0x3CE, c.plain ? 0xFF08 : 0x3C08);
}

class LoaderModel : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::FreshDir("model");
    real_ = std::make_unique<testing::TestMachine>(dir_);
    model_machine_ = std::make_unique<testing::TestMachine>(dir_);
    InitGraphics(**real_);
    InitGraphics(**model_machine_);
    pcx_ = std::make_unique<PcxShow>(**real_);
    model_ = std::make_unique<Model>(**model_machine_);
  }

  // One picture through the loader and the model; everything must agree.
  // Without look_at_state the module state is left alone, as a program
  // leaves it between two pictures. With unwatched_too the picture goes
  // through once more with nobody logging the loader's port writes, where it
  // may leave out the writes a later one replaces: what it leaves must still
  // be what the model leaves.
  template <class Show, class ShowModel>
  void Compare(const Case& c, std::uint32_t seed, Show show, ShowModel show_model, bool vga_loader,
               const std::string& what, bool look_at_state = true,
               const std::string& file = "p.pcx", bool unwatched_too = false) {
    CompareOnce(c, seed, show, show_model, vga_loader, what, look_at_state, file, true);
    if (unwatched_too)
      CompareOnce(c, seed, show, show_model, vga_loader, what + ", unwatched", look_at_state, file,
                  false);
  }
  template <class Show, class ShowModel>
  void CompareOnce(const Case& c, std::uint32_t seed, Show show, ShowModel show_model,
                   bool vga_loader, const std::string& what, bool look_at_state,
                   const std::string& file, bool watched) {
    std::vector<std::uint8_t> bytes = pcxfile::HeaderBytes(c.fields);
    bytes.insert(bytes.end(), c.data.begin(), c.data.end());
    bytes.resize(std::min(bytes.size(), c.file_bytes));
    testing::WriteFile(dir_ / file, bytes);
    Machine& a = **real_;
    Machine& b = **model_machine_;
    Prepare(a, c, seed);
    Prepare(b, c, seed);
    PortLog ports_a, ports_b;
    a.port_writes = watched ? &ports_a : nullptr;
    b.port_writes = &ports_b;
    EXPECT_EQ(show(), show_model()) << what;
    a.port_writes = b.port_writes = nullptr;
    if (!watched) ports_a = ports_b;
    const auto port_diff =
        std::mismatch(ports_a.begin(), ports_a.end(), ports_b.begin(), ports_b.end());
    EXPECT_TRUE(port_diff.first == ports_a.end() && port_diff.second == ports_b.end())
        << what << ": port writes differ from write " << (port_diff.first - ports_a.begin())
        << " on (" << ports_a.size() << " against " << ports_b.size() << ")";
    EXPECT_EQ(a.dos.open_files(), 0) << what;
    ExpectSameMachine(a.vga, b.vga, what);
    if (look_at_state) model_->ExpectState(pcx_->state(), vga_loader, what);
  }

  std::filesystem::path dir_;
  std::unique_ptr<testing::TestMachine> real_, model_machine_;
  std::unique_ptr<PcxShow> pcx_;
  std::unique_ptr<Model> model_;
};

// Each machine decodes a series of pictures, so the block buffer's leftovers
// from one picture feed the next one's short or damaged file alike.
// The suite runs a second time as .WithoutSsse3, with PCX16_SIMD=plain: the
// loaders' reader then takes its plain path, and the model checks that one.
TEST(LoaderModelPath, TheReaderTakesThePathPcx16SimdAsksFor) {
  class NoBlocks final : public pcxshow::BlockSource {
   public:
    std::size_t ReadBlock(std::uint8_t*) override { return 0; }
  } none;
  std::array<std::uint8_t, pcxshow::kBlockBytes> buffer{};
  const pcxshow::ItemReader reader(buffer.data(), 0, none);
  const char* const asked = std::getenv("PCX16_SIMD");
  if (asked != nullptr && std::string_view(asked) == "plain") {
    EXPECT_EQ(reader.path(), SimdPath::kPlain);
  } else {
    EXPECT_EQ(reader.path(),
              PCX16_SSSE3 && ProcessorHasSsse3() ? SimdPath::kSsse3 : SimdPath::kPlain);
  }
}

TEST_F(LoaderModel, ShowPcxDecodesExactlyAsItsSteps) {
  std::mt19937 rng(1234);
  for (int n = 0; n < 300 && !HasFailure(); ++n) {
    const Case c = RandomVgaCase(rng, false);
    const std::string what = "picture " + std::to_string(n) + " (" +
                             std::to_string(c.fields.BytesPerLine) + " bytes, " +
                             std::to_string(int{c.fields.NPlanes}) + " planes, " +
                             std::to_string(c.fields.Ymax - c.fields.Ymin + 1) + " lines)";
    Compare(
        c, static_cast<std::uint32_t>(n), [&] { return pcx_->ShowPcx(PString<255>("p.pcx")); },
        [&] { return model_->ShowPcx("p.pcx"); }, true, what, true, "p.pcx", true);
  }
}

// Lines below the screen and columns past 80 are taken without being
// stored, and once the file has ended its buffer is taken round and round
// without reading: headers asking for far more than the file holds, files
// long enough that the skipped part is read as it comes, rows whose runs
// cross from hidden columns into the next plane row.
TEST_F(LoaderModel, ShowPcxTakesWhatCannotReachTheDisplayExactlyAsItsSteps) {
  struct Shape {
    std::int16_t lines, row_bytes;
    std::uint8_t planes;
    std::size_t data_bytes;
  };
  static constexpr Shape kShapes[] = {
      {481, 80, 4, 200},    {600, 80, 4, 400000},  {2000, 80, 4, 700},   {4000, 80, 4, 1500000},
      {32767, 1, 4, 900},   {32767, 16, 1, 3000},  {30, 3000, 4, 90},    {300, 1000, 4, 2000000},
      {700, 81, 4, 300000}, {479, 32767, 4, 1100}, {1200, 200, 3, 5000}, {900, 32767, 1, 60000},
  };
  std::mt19937 rng(4321);
  int n = 0;
  for (const Shape& shape : kShapes) {
    for (int k = 0; k < 4 && !HasFailure(); ++k, ++n) {
      Case c;
      c.fields.Ymin = static_cast<std::int16_t>(rng() % 50);
      c.fields.Ymax = static_cast<std::int16_t>(c.fields.Ymin + shape.lines - 1);
      c.fields.BytesPerLine = shape.row_bytes;
      c.fields.NPlanes = shape.planes;
      c.data = Data(rng, k == 0 ? shape.data_bytes : rng() % (shape.data_bytes + 1));
      c.map_mask = k == 3 ? 0x05 : 0x0F;
      c.plain = k != 2;
      const std::string what =
          "picture " + std::to_string(n) + " (" + std::to_string(shape.row_bytes) + " bytes, " +
          std::to_string(int{shape.planes}) + " planes, " + std::to_string(shape.lines) +
          " lines, " + std::to_string(c.data.size()) + " data bytes)";
      Compare(
          c, static_cast<std::uint32_t>(n), [&] { return pcx_->ShowPcx(PString<255>("p.pcx")); },
          [&] { return model_->ShowPcx("p.pcx"); }, true, what);
    }
  }
}

// Items that write once or twice, as dithering and fine patterns give: every
// item a pair (a count of two), or pairs mixed with data bytes, counts of 0,
// 1 and 3 and now and then a longer run. A stretch that begins one byte late
// puts its count bytes at odd places, so one lies at 1023 of every block;
// odd row lengths make pairs cross plane rows, and line ends cut pairs.
std::vector<std::uint8_t> ShortItemData(std::mt19937& rng, std::size_t bytes, int lead,
                                        bool pairs_only) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(lead), 0x15);
  while (out.size() < bytes) {
    const auto what = pairs_only ? 0 : static_cast<unsigned>(rng() % 20);
    const auto data = static_cast<std::uint8_t>(rng());
    if (what < 8) {
      out.insert(out.end(), {0xC2, data});
    } else if (what < 15) {
      out.push_back(static_cast<std::uint8_t>(data % 0xC0));
    } else if (what < 18) {
      out.insert(out.end(), {static_cast<std::uint8_t>(0xC0 + what % 2), data});
    } else if (what < 19) {
      out.insert(out.end(), {0xC3, data});
    } else {
      out.insert(out.end(), {static_cast<std::uint8_t>(0xC4 + rng() % 60), data});
    }
  }
  return out;
}

TEST_F(LoaderModel, ShowPcxDecodesStretchesOfShortItemsExactlyAsItsSteps) {
  struct Shape {
    std::int16_t lines, row_bytes;
    std::uint8_t planes;
    int lead;
    bool pairs_only;
  };
  static constexpr Shape kShapes[] = {
      {480, 80, 4, 0, true},  {480, 80, 4, 1, true},  {100, 79, 4, 0, true},
      {481, 81, 4, 1, true},  {480, 80, 4, 0, false}, {480, 80, 4, 1, false},
      {200, 81, 4, 0, false}, {600, 80, 1, 1, false}, {300, 40, 4, 1, false},
      {700, 3, 4, 0, false},  {480, 1, 4, 1, true},   {120, 100, 3, 0, false},
  };
  std::mt19937 rng(2468);
  int n = 0;
  for (const Shape& shape : kShapes) {
    for (int k = 0; k < 4 && !HasFailure(); ++k, ++n) {
      Case c;
      c.fields.Ymax = static_cast<std::int16_t>(shape.lines - 1);
      c.fields.BytesPerLine = shape.row_bytes;
      c.fields.NPlanes = shape.planes;
      // The whole picture, or a file that ends early and is then taken from
      // the block buffer round and round.
      std::size_t bytes = static_cast<std::size_t>(shape.row_bytes * shape.planes * shape.lines);
      bytes = k == 1 ? rng() % (bytes / 2 + 1) : bytes + bytes / 8;
      c.data = ShortItemData(rng, bytes, shape.lead, shape.pairs_only);
      c.map_mask = k == 3 ? 0x05 : 0x0F;
      c.plain = k != 2;
      const std::string what =
          "picture " + std::to_string(n) + " (" + std::to_string(shape.row_bytes) + " bytes, " +
          std::to_string(int{shape.planes}) + " planes, " + std::to_string(shape.lines) +
          " lines, lead " + std::to_string(shape.lead) + ", " + std::to_string(c.data.size()) +
          " data bytes)";
      Compare(
          c, static_cast<std::uint32_t>(n), [&] { return pcx_->ShowPcx(PString<255>("p.pcx")); },
          [&] { return model_->ShowPcx("p.pcx"); }, true, what, true, "p.pcx", true);
    }
  }
}

// What lines below the display leave in the block buffer shows only through
// the next entry: a first read that comes short (a file under 1024 bytes, or
// under 128, whose header is then partly the leftovers), a long name running
// on into the buffer, a failed open. A series of such pictures, the state
// looked at only now and then as a test would, never by the loader itself.
TEST_F(LoaderModel, WhatLinesBelowTheDisplayLeaveShowsThroughTheNextPicture) {
  struct Next {
    const char* what;
    std::size_t file_bytes;
    std::size_t name_length;
    bool exists;
  };
  static constexpr Next kNext[] = {
      {"a tall picture", SIZE_MAX, 5, true},
      {"a file of 700 bytes", 700, 5, true},
      {"a file of 60 bytes", 60, 5, true},
      {"a file of 3 bytes", 3, 5, true},
      {"an empty file", 0, 5, true},
      {"a whole first block", 1024, 5, true},
      {"a long name, 700 bytes", 700, 40, true},
      {"a long name, missing", 0, 45, false},
      {"a missing file", 0, 5, false},
      {"a name of 32, 60 bytes", 60, 32, true},
  };
  std::mt19937 rng(2468);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  int n = 0;
  for (int round = 0; round < 4; ++round) {
    for (const Next& next : kNext) {
      if (HasFailure()) return;
      // Below the display, and long enough to be read on block by block, or
      // cut short so that its buffer is taken round and round.
      Case tall = RandomVgaCase(rng, false);
      tall.fields.Manufacturer = 0x0A;
      tall.fields.BitsPerPixel = 1;
      tall.fields.Ymin = 0;
      tall.fields.Ymax = static_cast<std::int16_t>(480 + pick(700));
      tall.data = Data(rng, round % 2 == 0 ? static_cast<std::size_t>(400000 + pick(200000))
                                           : static_cast<std::size_t>(pick(5000)));
      Case c = RandomVgaCase(rng, false);
      c.file_bytes = next.file_bytes;
      std::string name(next.name_length - 4, 'n');
      name += ".pcx";
      const std::string shown = next.exists ? name : name + "x";
      const std::string what = std::string(next.what) + " behind a picture of " +
                               std::to_string(tall.fields.Ymax + 1) + " lines, round " +
                               std::to_string(round);
      Compare(
          tall, static_cast<std::uint32_t>(n++),
          [&] { return pcx_->ShowPcx(PString<255>("p.pcx")); },
          [&] { return model_->ShowPcx("p.pcx"); }, true, what + ": the tall one", false);
      // Now and then the state at once; otherwise the next picture's own
      // lines below the display are still there for the next round.
      Compare(
          c, static_cast<std::uint32_t>(n++), [&] { return pcx_->ShowPcx(PString<255>(shown)); },
          [&] { return model_->ShowPcx(shown); }, true, what, round < 2, name);
    }
  }
  model_->ExpectState(pcx_->state(), true, "the last picture");
}

TEST_F(LoaderModel, ShowPcxScreenDecodesExactlyAsItsSteps) {
  std::mt19937 rng(5678);
  for (int n = 0; n < 150 && !HasFailure(); ++n) {
    Case c = RandomVgaCase(rng, true);
    c.map_mask = 0x0F;
    const std::string what =
        "picture " + std::to_string(n) + " (Ymax " + std::to_string(c.fields.Ymax) + ")";
    Compare(
        c, static_cast<std::uint32_t>(n),
        [&] { return pcx_->ShowPcxScreen(PString<255>("p.pcx")); },
        [&] { return model_->ShowPcxScreen("p.pcx"); }, false, what, true, "p.pcx", true);
  }
}

TEST_F(LoaderModel, ShowPcxCgaDecodesExactlyAsItsSteps) {
  std::mt19937 rng(91011);
  for (int n = 0; n < 150 && !HasFailure(); ++n) {
    Case c;
    c.fields.BitsPerPixel = rng() % 8 == 0 ? 1 : 2;
    c.fields.NPlanes = rng() % 8 == 0 ? 4 : 1;
    c.fields.Ymax = 199;
    c.data = Data(rng, rng() % 3 == 0 ? rng() % 20000 : 20000);
    Compare(
        c, static_cast<std::uint32_t>(n), [&] { return pcx_->ShowPcxCga(PString<255>("p.pcx")); },
        [&] { return model_->ShowPcxCga("p.pcx"); }, false, "picture " + std::to_string(n));
  }
}

}  // namespace
}  // namespace pcx16
