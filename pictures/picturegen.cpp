// picturegen: draws the pictures that come with pcx16 and writes them as
// PCX files. Run it with the folder to write into:
//   build/bin/picturegen pictures
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "output/output_file.h"
#include "pcxfile/writer.h"
#include "pictures/pictures.h"

namespace picturegen {

namespace {

bool Write(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::string error;
  if (pcx16::WriteOutput(path, bytes, pcx16::Existing::kReplace, &error)) return true;
  std::fprintf(stderr, "picturegen: %s\n", error.c_str());
  return false;
}

}  // namespace

int Run(const std::filesystem::path& dir) {
  struct Out {
    const char* file;
    Canvas canvas;
    const Palette& palette;
  };
  const Canvas sheet = PendulumSheet();
  const std::vector<Out> outs = {{"mire.pcx", Mire(), kVgaPalette},
                                 {"paysage.pcx", Paysage(), kLandPalette},
                                 {"dialface.pcx", DialFace(), kClockPalette},
                                 {"bald.pcx", sheet, kClockPalette},
                                 {"balg.pcx", sheet, kClockPalette}};
  for (const Out& o : outs) {
    // Colour value 6 shows entry 4 once the graphics interface has set up the
    // palette registers, so only the test card uses it.
    if (&o.palette != &kVgaPalette && o.canvas.Uses(6)) {
      std::fprintf(stderr, "picturegen: %s uses colour value 6\n", o.file);
      return 1;
    }
    if (!Write(dir / o.file, pcxfile::EncodePlanar(o.canvas.picture(), o.palette))) return 1;
  }
  return Write(dir / "mirecga.pcx", pcxfile::EncodeCga(MireCga().picture(), kCgaPalette)) ? 0 : 1;
}

}  // namespace picturegen

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: picturegen OUTPUT-FOLDER\n");
    return 2;
  }
  return picturegen::Run(argv[1]);
}