// Files a host writes when the user asks for them with a key (a snapshot, a
// recording of the speaker): <program>-001.png, <program>-002.wav, ... in the
// capture folder, the first number free. A file already there is never
// written over, and a file appears whole or not at all. The window and the
// page both take their captures through Captures.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/host/outputs/recorder.h"
#include "platform/pc/vga.h"

namespace pcx16 {

// Snapshots and recordings are numbered 001 to 999.
constexpr int kMaxCaptureNumber = 999;

// The program's name as the start of a file name: letters, digits, '-', '_'
// and '.' kept, anything else '_'; never empty nor starting with a dot.
std::string CaptureStem(std::string_view program);

// Where captures go: the folder PCX16_CAPTURE_DIR names (when set and not
// empty), else the current folder (empty).
std::filesystem::path CaptureFolder();

// Where captures go when the current folder cannot be written and
// PCX16_CAPTURE_DIR is not set: pcx16 in the user's pictures folder
// (XDG_PICTURES_DIR from the environment or as xdg-user-dirs records it in
// user-dirs.dirs, else ~/Pictures). Empty when there is no home folder.
std::filesystem::path PicturesCaptureFolder();

// Takes the first free name <stem>-NNN<extension> in folder by creating it
// empty (so no one else takes it meanwhile); nullopt with the reason in error
// when the folder cannot be written or all numbers are taken. The capture is
// then written to it as an output with Existing::kClaimed: whole, or the name
// given up again.
std::optional<std::filesystem::path> ClaimCaptureName(const std::filesystem::path& folder,
                                                      std::string_view stem,
                                                      std::string_view extension,
                                                      std::string* error,
                                                      int* error_number = nullptr);

// The host keys' captures: Ctrl+F5 writes a snapshot of the screen, Ctrl+F6
// starts and stops a recording of the speaker. A capture that was asked for
// and not written is said on stderr and in a note, and turns the run's clean
// end into 2.
class Captures {
 public:
  // Shows a one-line note where the user looks (the window's title, the
  // page's status line).
  using NoteFunction = std::function<void(const std::string& text)>;

  Captures(std::string title, NoteFunction note);

  void Snapshot(const Vga& vga);
  // Starts a recording, the speaker playing hz, or ends the one running; now
  // in seconds of the host's sound clock, as for the calls below.
  void ToggleRecording(std::uint32_t hz, double now);
  void SpeakerChanged(std::uint32_t hz, double now) { recorder_.Change(hz, now); }
  // Ends a recording that has reached its longest length.
  void EndFullRecording(double now);
  void StopRecording(double now);
  // PCX16_SNAPSHOT's picture of the screen when the graphics end.
  void SnapshotAtGraphicsEnd(const Vga& vga, const std::filesystem::path& file);

  bool recording() const { return recorder_.recording(); }
  // What stays to be said while no note is shown: "recording FILE" while a
  // recording runs, else nothing.
  std::string Status() const {
    return recording() ? "recording " + recorder_.file().string() : std::string();
  }
  bool failed() const { return failed_; }
  int RunExitCode(int program_code) const {
    return program_code == 0 && failed_ ? 2 : program_code;
  }

 private:
  std::optional<std::filesystem::path> Claim(std::string_view extension, std::string* error);
  void Problem(const std::string& text);

  std::string title_;
  std::string stem_;
  NoteFunction note_;
  SpeakerRecorder recorder_;
  bool failed_ = false;
};

}  // namespace pcx16
