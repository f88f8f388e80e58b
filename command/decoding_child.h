// The decoding child's parts both systems share (the process files are
// picture_decoder_posix.cpp and picture_decoder_windows.cpp): its command
// line, the decoding itself and the result it sends back: "OK w h\n" and the
// RGBA rows, or "NO reason\n" with the exit code kRefused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "command/picture_decoder.h"

struct SDL_RWops;

namespace pcx16cmd::decoding {

inline constexpr const char* kChildFlag = "--pcx16-decoder-child";
inline constexpr int kRefused = 3;                 // the child's exit code for a refusal
inline constexpr std::size_t kKeptErr = 1 << 16;   // of the child's standard error
inline constexpr std::size_t kLongestHead = 4096;  // of the result's first line

// The system's side of the child: its limits, the picture opened, then
// Decode; gives the child's exit code.
int DecodeInChild(const std::string& path, int box_w, int box_h, const DecodeLimits& limits);
// Bytes to the result channel; false when the parent is gone.
bool WriteResult(const void* data, std::size_t n);

// Sends the refusal; gives kRefused.
int Refuse(const std::string& why);
// Decodes what rw holds (closing it) and sends the result; path's extension
// names the format of a picture without a signature.
int Decode(SDL_RWops* rw, const std::string& path, int box_w, int box_h,
           const DecodeLimits& limits);

// The bytes of a pipe or device, read once, at most max of them, into a
// scratch file of the child's own (not its memory, which the decoder needs):
// its descriptor at the start, or -1 with the reason in why (an empty
// stream is refused too).
int CopyToScratch(int fd, std::uint64_t max, std::string& why);

// The child's arguments after the program's name.
std::vector<std::string> ChildArguments(const std::string& path, int box_w, int box_h,
                                        const DecodeLimits& limits);
// The picture a head line announces, out sized for its pixels; false when
// the line is not one the child sends within the limits.
bool TakeHead(const std::string& head, const DecodeLimits& limits, RgbaPicture& out);

}  // namespace pcx16cmd::decoding
