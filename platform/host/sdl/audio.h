// The speaker through SDL audio: a square wave at the program's frequency,
// played a little behind the program so that short tones keep their length.
// While the speaker is silent the audio thread rests until the host says the
// program has paused in its sound (Play): a click is then played whole, in
// the first buffer, for one wake-up of the thread.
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

  // The tone from the given time on (Seconds()), 0 for silence. The device
  // opens with the first tone; without one the speaker stays silent.
  void Set(std::uint32_t hz, double at);
  // The program waits or glances at its keyboard: what it sent so far is
  // played. Changes are also played once they are older than the sound's
  // delay behind the program.
  void Play();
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
  bool unplayed_ = false;  // changes set since the last Play (the program's thread)
  std::mutex mutex_;
  std::condition_variable changed_;  // a change queued, or the device closing
  std::deque<Change> changes_;
  bool closing_ = false;
  bool resting_ = false;  // the audio thread waits on changed_
  // Owned by the audio thread.
  SquareWave wave_;
  double played_until_ = 0;
  int silent_buffers_ = 0;     // whole buffers of silence since the last sound
  bool ended_silent_ = false;  // the last buffer ended in silence, nothing queued
  // Those whole buffers needed before a rest: set for the driver as the device opens.
  int silent_buffers_before_rest_ = 0;
};

// Seconds on the system's monotonic clock: the clock the sound and the host's
// recordings are timed by.
double Seconds();
// The same clock in whole milliseconds: the window's frames and waits.
std::uint64_t Milliseconds();

}  // namespace pcx16
