/*
 * Returns a PNG's pHYs values as libpng reads them.
 */
#include "tests/support/png_phys.h"

#include <csetjmp>
#include <cstdio>

#include "platform/host/run/process.h"

namespace pcx16::testing {

std::optional<Phys> ReadPhys(const std::filesystem::path& file) {
  std::FILE* f = OpenStreamToRead(file);
  if (f == nullptr) return std::nullopt;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::optional<Phys> phys;
  // libpng reports an error by jumping back here with a nonzero value, so a damaged file leaves
  // phys empty and still reaches the cleanup below.
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, f);
    png_read_info(png, info);
    Phys p;
    if (png_get_pHYs(png, info, &p.x, &p.y, &p.unit) != 0) phys = p;
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return phys;
}

}  // namespace pcx16::testing
