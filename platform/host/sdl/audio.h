// The speaker through SDL audio: a square wave at the program's frequency,
// played a little behind the program so that short tones keep their length.
// While the speaker is silent the audio thread rests until the next tone.
#pragma once

#include <SDL.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "platform/host/outputs/square_wave.h"

namespace pcx16 {

class SpeakerSound {
 public:
  SpeakerSound();
  SpeakerSound(const SpeakerSound&) = delete;
  SpeakerSound& operator=(const SpeakerSound&) = delete;
  ~SpeakerSound() { Close(); }

  // The tone from now on, 0 for silence. The device opens with the first
  // tone; without one the speaker stays silent.
  void Set(std::uint32_t hz);
  void Close();

 private:
  struct Change {
    double at;  // seconds
    std::uint32_t hz;
  };

  bool Open();
  static void SDLCALL Callback(void* self, Uint8* stream, int len);
  void Fill(std::int16_t* out, std::size_t count);

  SDL_AudioDeviceID device_ = 0;
  bool failed_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;  // a change queued, or the device closing
  std::deque<Change> changes_;
  bool closing_ = false;
  // Owned by the audio thread.
  SquareWave wave_;
  double played_until_ = 0;
  int silent_buffers_ = 0;  // whole buffers of silence since the last sound
};

// Seconds on the system's monotonic clock: the clock the sound and the host's
// recordings are timed by.
double Seconds();
// The same clock in whole milliseconds: the window's frames and waits.
std::uint64_t Milliseconds();

}  // namespace pcx16
