// Decoding 16-colour PCX pictures side by side: ShowPcx into the machine's
// display memory (file through the platform's DOS reads), the same decode fed
// from memory and through the DOS reads, the file calls alone, and the libraries a user would
// otherwise reach for, reading the same file from memory; with memset and memcpy as the physical
// limits, and the planar screen's conversion to the window's RGBA frame. Each picture's figures
// carry its item count (counter "items").
//   pcx16_bench [benchmark flags] PICTURE_FOLDER
#include <Magick++.h>
#include <SDL.h>
#include <SDL_image.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pcxshow/item_reader.h"
#include "pcxshow/pcxshow.h"
#include "platform/host/present/rgba.h"
#include "platform/runtime/graph.h"
#include "platform/runtime/host.h"
#include "platform/runtime/machine.h"

namespace {

// The pictures benchpics writes: those the peers decode too, and those that
// stress one kind of item each or lines below the screen.
constexpr const char* kPeerPictures[] = {"noisy", "flat", "tall"};
constexpr const char* kLoaderPictures[] = {"noisy960", "runs2", "runs30", "literals"};

constexpr std::size_t kDecodedBytes = 4 * 480 * 80;  // what a 640 x 480 picture writes
constexpr std::size_t kFrameBytes = 640 * 480 * 4;   // the RGBA frame

std::filesystem::path g_folder;

class NullHost : public pcx16::Host {
 public:
  void PollEvents(pcx16::Machine&, pcx16::Poll) override {}
  void ConsoleOutput(std::string_view) override {}
  void Speaker(pcx16::Machine&, std::uint32_t) override {}
  void Pause(pcx16::Machine&, std::uint32_t) override {}
  void GraphicsEnded(pcx16::Machine&) override {}
  void ProgramEnded(pcx16::Machine&, int, std::string_view) override {}
};

// A machine in the graphics mode, with DOS's current directory at the pictures.
struct GraphicsMachine {
  NullHost host;
  pcx16::Machine machine{host, pcx16::MachineConfig{g_folder}};
  pcxshow::PcxShow pcx{machine};
  GraphicsMachine() { pcx16::InitGraphics(machine); }
};

std::vector<std::uint8_t> ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The lines a picture's header asks for (Ymax - Ymin + 1).
int Lines(const std::vector<std::uint8_t>& file) {
  return (file[10] | file[11] << 8) - (file[6] | file[7] << 8) + 1;
}

// The items of a picture's data: a data byte, or a count byte and its data byte.
double Items(const std::vector<std::uint8_t>& file) {
  double items = 0;
  for (std::size_t i = 128; i < file.size(); i += file[i] >= 0xC0 ? 2 : 1) ++items;
  return items;
}

// The bytes the decode of a picture writes: four 80-byte rows for each line
// shown.
std::size_t DecodedBytes(const std::vector<std::uint8_t>& file) {
  return file.size() < 128 ? 0 : 320 * static_cast<std::size_t>(std::clamp(Lines(file), 1, 480));
}

void CountItems(benchmark::State& state, const std::string& name) {
  const std::vector<std::uint8_t> file = ReadFile(g_folder / (name + ".pcx"));
  state.counters["items"] = Items(file);
  state.counters["bytes"] = static_cast<double>(DecodedBytes(file));
}

bool PlanesHoldSomething(const pcx16::Vga& vga) {
  for (int k = 0; k < 4; ++k)
    for (std::size_t i = 0; i < kDecodedBytes / 4; ++i)
      if (vga.plane(k)[i] != 0) return true;
  return false;
}

void ShowPcx(benchmark::State& state, std::string name) {
  auto m = std::make_unique<GraphicsMachine>();
  const pcx16::PString<255> file(name + ".pcx");
  if (m->pcx.ShowPcx(file) != 0 || !PlanesHoldSomething(m->machine.vga)) {
    state.SkipWithError(("ShowPcx drew nothing from " + name + ".pcx").c_str());
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(m->pcx.ShowPcx(file));
    benchmark::ClobberMemory();
  }
  CountItems(state, name);
}

// The header that asks for the most, 32 767 lines of four 32 767-byte plane
// rows, in a file of 128 bytes: the block buffer holds the header and what
// the picture shown before left behind it.
void WorstHeader(benchmark::State& state, std::string before) {
  auto m = std::make_unique<GraphicsMachine>();
  if (!before.empty()) m->pcx.ShowPcx(pcx16::PString<255>(before + ".pcx"));
  const pcx16::PString<255> file("worst.pcx");
  for (auto _ : state) {
    benchmark::DoNotOptimize(m->pcx.ShowPcx(file));
    benchmark::ClobberMemory();
  }
}

// The blocks of a file held in memory, copied out as a DOS read would.
class MemoryBlocks final : public pcxshow::BlockSource {
 public:
  explicit MemoryBlocks(const std::vector<std::uint8_t>& file) : file_(file) {}
  std::size_t ReadBlock(std::uint8_t* buffer) override {
    const std::size_t n = std::min(file_.size() - at_, pcxshow::kBlockBytes);
    std::memcpy(buffer, file_.data() + at_, n);
    at_ += n;
    ++reads_;
    return n;
  }
  int reads() const { return reads_; }

 private:
  const std::vector<std::uint8_t>& file_;
  std::size_t at_ = 0;
  int reads_ = 0;
};

// The decode floor: ShowPcx's own decoding of a picture of 80-byte four-plane
// rows (the item reader, each shown line decoded whole and its four rows
// copied out), fed from memory instead of DOS, into four plain 38 400-byte
// planes: no machine, no port writes, no palette, no file calls. Lines below
// the screen are not taken, as ShowPcx does not take them when the next
// picture's first block replaces what they would leave. A template on the
// source, so that the first read is a direct call whatever the source.
template <class Blocks>
void DecodeBlocks(Blocks& blocks, int lines, std::vector<std::uint8_t>& planes) {
  std::array<std::uint8_t, pcxshow::kBlockBytes> buffer{};
  alignas(16) std::array<std::uint8_t, 320 + pcxshow::kRowSlack> row{};
  blocks.ReadBlock(buffer.data());
  pcxshow::ItemReader reader(buffer.data(), 128, blocks);
  for (int y = 0; y < std::min(lines, 480); ++y) {
    pcxshow::Run run;
    reader.Decode(row.data(), 320, run);
    for (std::size_t k = 0; k < 4; ++k)
      std::memcpy(planes.data() + k * kDecodedBytes / 4 + static_cast<std::size_t>(y) * 80,
                  row.data() + 80 * k, 80);
  }
}

// The floor's decode fed from memory; returns the blocks read.
int DecodeFromMemory(const std::vector<std::uint8_t>& file, int lines,
                     std::vector<std::uint8_t>& planes) {
  MemoryBlocks blocks(file);
  DecodeBlocks(blocks, lines, planes);
  return blocks.reads();
}

// The blocks of a picture file through the machine's DOS reads.
class DosBlocks final : public pcxshow::BlockSource {
 public:
  DosBlocks(pcx16::Dos& dos, std::uint16_t handle) : dos_(dos), handle_(handle) {}
  std::size_t ReadBlock(std::uint8_t* buffer) override {
    return dos_.Read(handle_, buffer, pcxshow::kBlockBytes).value;
  }

 private:
  pcx16::Dos& dos_;
  std::uint16_t handle_;
};

// The floor's decode fed by the DOS open, reads and close instead of memory:
// the file calls as ShowPcx makes them, between the decoding of lines. Beside
// the floor and the file calls alone it tells whether making them between
// the lines costs anything of its own (caches, predictors after each system
// call); beside ShowPcx, what ShowPcx does outside the floor's decode.
void FromDos(benchmark::State& state, std::string name) {
  const std::vector<std::uint8_t> bytes = ReadFile(g_folder / (name + ".pcx"));
  if (bytes.size() < 128) {
    state.SkipWithError(("no picture " + name + ".pcx").c_str());
    return;
  }
  const int lines = Lines(bytes);
  auto m = std::make_unique<GraphicsMachine>();
  const std::string file = name + ".pcx";
  std::vector<std::uint8_t> planes(kDecodedBytes);
  for (auto _ : state) {
    const pcx16::DosResult open = m->machine.dos.Open(file, 0x00);
    if (!open.ok()) {
      state.SkipWithError(("DOS cannot open " + file).c_str());
      return;
    }
    DosBlocks blocks(m->machine.dos, open.value);
    DecodeBlocks(blocks, lines, planes);
    m->machine.dos.Close(open.value);
    benchmark::DoNotOptimize(planes.data());
    benchmark::ClobberMemory();
  }
  CountItems(state, name);
}

void FromMemory(benchmark::State& state, std::string name) {
  const std::vector<std::uint8_t> file = ReadFile(g_folder / (name + ".pcx"));
  if (file.size() < 128) {
    state.SkipWithError(("no picture " + name + ".pcx").c_str());
    return;
  }
  const int lines = Lines(file);
  std::vector<std::uint8_t> planes(kDecodedBytes);
  // The floor decodes what ShowPcx shows, or it is no floor.
  DecodeFromMemory(file, lines, planes);
  auto m = std::make_unique<GraphicsMachine>();
  m->pcx.ShowPcx(pcx16::PString<255>(name + ".pcx"));
  for (std::size_t k = 0; k < 4; ++k) {
    if (!std::equal(planes.begin() + static_cast<std::ptrdiff_t>(k * kDecodedBytes / 4),
                    planes.begin() + static_cast<std::ptrdiff_t>((k + 1) * kDecodedBytes / 4),
                    m->machine.vga.plane(static_cast<int>(k)).begin())) {
      state.SkipWithError(("the decode from memory differs from ShowPcx on " + name).c_str());
      return;
    }
  }
  for (auto _ : state) {
    DecodeFromMemory(file, lines, planes);
    benchmark::DoNotOptimize(planes.data());
    benchmark::ClobberMemory();
  }
  CountItems(state, name);
}

// The file work of one ShowPcx and nothing else: the DOS open, the 1024-byte
// reads its shown lines take, the close. What no decoder can go below.
void FileCalls(benchmark::State& state, std::string name) {
  auto m = std::make_unique<GraphicsMachine>();
  const std::string file = name + ".pcx";
  const std::vector<std::uint8_t> bytes = ReadFile(g_folder / file);
  std::vector<std::uint8_t> planes(kDecodedBytes);
  const int blocks = bytes.size() < 128 ? 1 : DecodeFromMemory(bytes, Lines(bytes), planes);
  std::uint8_t block[1024];
  for (auto _ : state) {
    const pcx16::DosResult open = m->machine.dos.Open(file, 0x00);
    if (!open.ok()) {
      state.SkipWithError(("DOS cannot open " + file).c_str());
      return;
    }
    for (int n = 0; n < blocks; ++n)
      if (m->machine.dos.Read(open.value, block, sizeof block).value < sizeof block) break;
    m->machine.dos.Close(open.value);
    benchmark::DoNotOptimize(block);
  }
  CountItems(state, name);
}

void SdlImage(benchmark::State& state, std::string name) {
  const std::vector<std::uint8_t> data = ReadFile(g_folder / (name + ".pcx"));
  auto load = [&] {
    return IMG_Load_RW(SDL_RWFromConstMem(data.data(), static_cast<int>(data.size())), 1);
  };
  SDL_Surface* first = load();
  if (first == nullptr) {
    state.SkipWithError(IMG_GetError());
    return;
  }
  SDL_FreeSurface(first);
  for (auto _ : state) {
    SDL_Surface* s = load();
    benchmark::DoNotOptimize(s);
    SDL_FreeSurface(s);
  }
}

void ImageMagick(benchmark::State& state, std::string name) {
  const std::vector<std::uint8_t> data = ReadFile(g_folder / (name + ".pcx"));
  const Magick::Blob blob(data.data(), data.size());
  try {
    for (auto _ : state) {
      Magick::Image image;
      image.magick("PCX");
      image.read(blob);
      benchmark::DoNotOptimize(image.columns());
    }
  } catch (const Magick::Exception& e) {
    state.SkipWithError(e.what());
  }
}

void Memset(benchmark::State& state, std::size_t bytes) {
  std::vector<std::uint8_t> buffer(bytes);
  int v = 0;
  for (auto _ : state) {
    std::memset(buffer.data(), v++ & 0xFF, buffer.size());
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
}

void MemcpyFrame(benchmark::State& state) {
  std::vector<std::uint8_t> from(kFrameBytes, 1), to(kFrameBytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), to.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}

// What the window does for each new frame of the 640 x 480 screen.
void ScreenToRgba(benchmark::State& state) {
  auto m = std::make_unique<GraphicsMachine>();
  m->pcx.ShowPcx(pcx16::PString<255>("noisy.pcx"));
  std::vector<std::uint32_t> rgba;
  for (auto _ : state) {
    pcx16::PlanarToRgba(m->machine.vga, rgba);
    benchmark::DoNotOptimize(rgba.data());
    benchmark::ClobberMemory();
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: pcx16_bench [benchmark flags] PICTURE_FOLDER\n");
    return 2;
  }
  g_folder = std::filesystem::absolute(argv[1]);
  Magick::InitializeMagick(argv[0]);

  for (const char* p : kPeerPictures) {
    const std::string name = p;
    benchmark::RegisterBenchmark(("SDL2_image/" + name).c_str(), SdlImage, name);
    benchmark::RegisterBenchmark(("ImageMagick/" + name).c_str(), ImageMagick, name);
  }
  std::vector<std::string> all(std::begin(kPeerPictures), std::end(kPeerPictures));
  all.insert(all.end(), std::begin(kLoaderPictures), std::end(kLoaderPictures));
  for (const std::string& name : all) {
    benchmark::RegisterBenchmark(("ShowPcx/" + name).c_str(), ShowPcx, name);
    benchmark::RegisterBenchmark(("FromMemory/" + name).c_str(), FromMemory, name);
    benchmark::RegisterBenchmark(("FileCalls/" + name).c_str(), FileCalls, name);
    benchmark::RegisterBenchmark(("FromDos/" + name).c_str(), FromDos, name);
  }
  benchmark::RegisterBenchmark("WorstHeader/first", WorstHeader, std::string());
  benchmark::RegisterBenchmark("WorstHeader/after-noisy", WorstHeader, std::string("noisy"));
  // A memset of the bytes each picture's decode writes, beside it.
  std::vector<std::size_t> sizes{kDecodedBytes};
  for (const std::string& name : all)
    sizes.push_back(DecodedBytes(ReadFile(g_folder / (name + ".pcx"))));
  std::sort(sizes.begin(), sizes.end());
  sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
  for (const std::size_t n : sizes)
    if (n > 0) benchmark::RegisterBenchmark(("memset/" + std::to_string(n)).c_str(), Memset, n);
  benchmark::RegisterBenchmark("memcpy/1228800", MemcpyFrame);
  benchmark::RegisterBenchmark("ScreenToRgba/640x480", ScreenToRgba);

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
