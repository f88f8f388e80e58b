// The BGI graphics interface with its VGA driver, as the programs use it, and
// the start-up routine InitGraphics that all three programs share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pcx16 {

class Machine;

namespace grerr {
constexpr int kOk = 0, kNoInitGraph = -1, kNotDetected = -2, kFileNotFound = -3,
              kInvalidDriver = -4, kInvalidMode = -10, kError = -11;
}  // namespace grerr

constexpr int kVgaDriver = 9;
constexpr int kVgaHi = 2;  // 640 x 480, 16 colours

// The linked EGAVGA driver image that InitGraphics registers.
struct BgiDriverImage {
  std::uint32_t signature = 0x45474156;  // identifies the VGA driver
};
extern const BgiDriverImage kEgaVgaDriver;

class Graph {
 public:
  explicit Graph(Machine& machine) : m_(machine) {}

  int RegisterBGIdriver(const BgiDriverImage* image);
  void InitGraph(int& driver, int& mode, std::string_view path);
  int GraphResult();
  void CloseGraph();
  void ClearDevice();
  void SetColor(int colour);
  void Circle(int x, int y, int radius);
  void Line(int x1, int y1, int x2, int y2);
  void SetLineStyle(int style, std::uint16_t pattern, int thickness);
  void SetWriteMode(int mode);
  void SetTextStyle(int font, int direction, int size);
  void OutTextXY(int x, int y, std::string_view text);
  std::uint16_t ImageSize(int x1, int y1, int x2, int y2);
  void GetImage(int x1, int y1, int x2, int y2, std::uint8_t* buffer);
  void PutImage(int x, int y, const std::uint8_t* image, int mode);
  // A graphics screen the program set up through the BIOS, not InitGraph,
  // is done with: the host hears of it as after CloseGraph.
  void ScreenEnded();

  // State, for tests and the runner.
  bool active() const { return active_; }
  int colour() const { return colour_; }
  int write_mode() const { return write_mode_; }
  int thickness() const { return thickness_; }
  std::uint16_t line_pattern() const { return pattern_; }
  int current_x() const { return cp_x_; }
  int current_y() const { return cp_y_; }

 private:
  void ResetDefaults();
  // Leaves the registers as every operation returns them: write and read mode
  // 0, replace, no rotate, set/reset off, bit mask FFh, map mask 0Fh.
  void LeaveAdapterState();
  // Screen coordinates; pixels outside the viewport are not drawn.
  void PutPixel(int x, int y, int colour, bool xor_mode);
  void OneLine(int x1, int y1, int x2, int y2, bool xor_mode);
  void CirclePoints(int cx, int cy, int radius);
  void DrawGlyph(int x, int y, std::uint8_t ch);
  bool InsideViewport(int x1, int y1, int x2, int y2) const;

  Machine& m_;
  bool active_ = false;
  bool registered_ = false;
  bool saved_mode_valid_ = false;
  std::uint8_t saved_mode_ = 0x03;
  int result_ = grerr::kOk;

  int colour_ = 15;
  int write_mode_ = 0;
  int line_style_ = 0;
  std::uint16_t pattern_ = 0xFFFF;
  int thickness_ = 1;
  int font_ = 0, direction_ = 0, char_size_ = 1;
  int cp_x_ = 0, cp_y_ = 0;
  // Viewport: the whole screen, clipping on.
  int vp_x1_ = 0, vp_y1_ = 0, vp_x2_ = 639, vp_y2_ = 479;
};

// The programs' graphics start-up: registers the linked driver, starts 640 x 480
// with 16 colours, and ends the program with exit code 1 when that fails.
void InitGraphics(Machine& machine);

}  // namespace pcx16
