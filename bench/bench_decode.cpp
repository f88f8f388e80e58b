// Decoding 16-colour PCX pictures side by side: ShowPcx into the machine's
// display memory (file through the platform's DOS reads), and the libraries a
// user would otherwise reach for, reading the same file from memory; with
// memset and memcpy as the physical limits, and the planar screen's
// conversion to the window's RGBA frame.
//   pcx16_bench [benchmark flags] PICTURE_FOLDER
#include <Magick++.h>
#include <SDL.h>
#include <SDL_image.h>
#include <benchmark/benchmark.h>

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

#include "pcxshow/pcxshow.h"
#include "platform/pc/host.h"
#include "platform/pc/machine.h"
#include "platform/pc/screen.h"
#include "platform/runtime/graph.h"

namespace {

// The picture names the benchmarks decode, as benchpics writes them.
constexpr const char* kPictures[] = {"noisy", "flat", "tall"};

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
}

// The file work of one ShowPcx and nothing else: the DOS open, the 1024-byte
// reads up to the end of the file, the close. What no decoder can go below.
void FileCalls(benchmark::State& state, std::string name) {
  auto m = std::make_unique<GraphicsMachine>();
  const std::string file = name + ".pcx";
  std::uint8_t block[1024];
  for (auto _ : state) {
    const pcx16::DosResult open = m->machine.dos.Open(file, 0x00);
    if (!open.ok()) {
      state.SkipWithError(("DOS cannot open " + file).c_str());
      return;
    }
    while (m->machine.dos.Read(open.value, block, sizeof block).value == sizeof block) {
    }
    m->machine.dos.Close(open.value);
    benchmark::DoNotOptimize(block);
  }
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

void Memset(benchmark::State& state) {
  std::vector<std::uint8_t> buffer(kDecodedBytes);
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

  for (const char* p : kPictures) {
    const std::string name = p;
    benchmark::RegisterBenchmark(("ShowPcx/" + name).c_str(), ShowPcx, name);
    benchmark::RegisterBenchmark(("SDL2_image/" + name).c_str(), SdlImage, name);
    benchmark::RegisterBenchmark(("ImageMagick/" + name).c_str(), ImageMagick, name);
  }
  benchmark::RegisterBenchmark("FileCalls/flat", FileCalls, std::string("flat"));
  benchmark::RegisterBenchmark("memset/153600", Memset);
  benchmark::RegisterBenchmark("memcpy/1228800", MemcpyFrame);
  benchmark::RegisterBenchmark("ScreenToRgba/640x480", ScreenToRgba);

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
