#include "platform/host/sdl/audio.h"

#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string_view>

#include "platform/host/run/process.h"

namespace pcx16 {
namespace {

constexpr std::uint32_t kSampleRate = 44100;
// Samples per audio buffer: 23 ms, well inside kAudioDelaySeconds. The speaker
// is silent nearly all the time; a larger buffer wakes the audio thread less.
constexpr Uint16 kAudioBufferSamples = 1024;
constexpr std::int16_t kAmplitude = 4000;
// The sound plays this far behind the program, so that changes shorter than
// one audio buffer (a 1 ms click) keep their length.
constexpr double kAudioDelaySeconds = 0.05;
// Beyond this the sound gives up following the program's clock and catches up.
constexpr double kAudioResync = 0.25;
// Once this many whole buffers of silence have gone to the device since the
// last sound (all that the device's own buffers hold, so none of the sound
// can be played again from them), the audio thread rests until a change.
constexpr int kSilentBuffersBeforeRest = 2;

// The drivers whose device, left without data, plays silence: the disk and
// dummy drivers keep no buffers, PulseAudio and PipeWire streams stop on an
// underrun, and so does an ALSA device at the stop threshold SDL leaves it
// (the whole buffer). Their audio thread rests right after the last sound. A
// device that loops over its ring (DirectSound's looping buffer, OSS) keeps
// the silent buffers.
int SilentBuffersBeforeRest(const char* driver) {
  if (driver == nullptr) return kSilentBuffersBeforeRest;
  const std::string_view name(driver);
  for (const std::string_view quiet : {"disk", "dummy", "pulseaudio", "pipewire", "alsa"}) {
    if (name == quiet) return 0;
  }
  return kSilentBuffersBeforeRest;
}

// Standard error sent to /dev/null while it lives. The audio libraries SDL
// tries in turn write screenfuls there when no sound device answers; the
// speaker is then silent, which is no failure.
class QuietStandardError {
 public:
  QuietStandardError() {
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    const int null = OpenNullDevice();
    if (saved_ >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
    if (null >= 0) ::close(null);
  }
  ~QuietStandardError() {
    std::fflush(stderr);
    if (saved_ < 0) return;
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace

// Read straight from the system rather than through SDL: the window host reads
// it at every wake-up, and each library the thread passes through after a
// sleep costs its own cache and page misses.
double Seconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::uint64_t Milliseconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::uint64_t>(t.tv_sec) * 1000 +
         static_cast<std::uint64_t>(t.tv_nsec) / 1000000;
}

SpeakerSound::SpeakerSound() : wave_(kAmplitude, kSampleRate) {}

void SpeakerSound::Set(std::uint32_t hz, double at) {
  if (failed_) return;
  if (device_ == 0) {
    if (hz == 0) return;
    if (!Open()) return;
  }
  bool wake = false;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    changes_.push_back({at, hz});
    // A program that sounds without ever waiting is still heard.
    wake = resting_ && Seconds() - changes_.front().at > kAudioDelaySeconds;
  }
  unplayed_ = !wake;
  if (wake) changed_.notify_one();
}

void SpeakerSound::Play() {
  // The host calls this at every wait: most find nothing new.
  if (!unplayed_) return;
  unplayed_ = false;
  bool wake = false;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    wake = resting_ && !changes_.empty();
  }
  if (wake) changed_.notify_one();
}

void SpeakerSound::Close() {
  if (device_ != 0) {
    // A resting audio thread is let go first: the device waits for it.
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      closing_ = true;
    }
    changed_.notify_one();
    SDL_CloseAudioDevice(device_);
    device_ = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
}

bool SpeakerSound::Open() {
  // No audio device is no failure: the speaker is then silent.
  const QuietStandardError quiet;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    failed_ = true;
    return false;
  }
  SDL_AudioSpec want{};
  want.freq = kSampleRate;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = kAudioBufferSamples;
  want.callback = &SpeakerSound::Callback;
  want.userdata = this;
  closing_ = false;
  silent_buffers_before_rest_ = SilentBuffersBeforeRest(SDL_GetCurrentAudioDriver());
  SDL_AudioSpec have{};
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device_ == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    failed_ = true;
    return false;
  }
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

void SDLCALL SpeakerSound::Callback(void* self, Uint8* stream, int len) {
  static_cast<SpeakerSound*>(self)->Fill(reinterpret_cast<std::int16_t*>(stream),
                                         static_cast<std::size_t>(len) / sizeof(std::int16_t));
}

void SpeakerSound::Fill(std::int16_t* out, std::size_t count) {
  const double step = 1.0 / kSampleRate;
  std::unique_lock<std::mutex> lock(mutex_);
  // A silent speaker costs no wake-ups: the thread sleeps here until the
  // host plays what the program sent (the device underruns meanwhile, on
  // silence).
  const bool rest = ended_silent_ && silent_buffers_ >= silent_buffers_before_rest_;
  if (rest) {
    resting_ = true;
    changed_.wait(lock, [this] { return !changes_.empty() || closing_; });
    resting_ = false;
    silent_buffers_ = 0;
  }
  const double span = static_cast<double>(count) * step;
  const double now = Seconds();
  const double target_end = now - kAudioDelaySeconds;
  double t = played_until_;
  if (rest && !changes_.empty() && changes_.back().hz == 0 &&
      now - changes_.front().at < kAudioResync) {
    // The program has sounded and fallen silent again, and waits: that
    // sound is whole, and starts this very buffer.
    t = changes_.front().at;
  } else if (rest || (wave_.hz() == 0 && t + span > now) ||
             std::abs(t + span - target_end) > kAudioResync) {
    // Follow the program's clock, this far behind it: afresh after a rest,
    // in a silence that runs ahead of the program (after a sound played at
    // once; the silence is shorter, unheard), and when the two have drifted
    // apart (a stall of either side).
    t = target_end - span;
    // A sound that waited (for the device to open, or for the host to play
    // it) starts with its beginning rather than cut it.
    if (!changes_.empty() && changes_.front().at < t && t - changes_.front().at < kAudioResync) {
      t = changes_.front().at;
    }
  }
  bool silent = wave_.hz() == 0;
  for (std::size_t i = 0; i < count; ++i, t += step) {
    while (!changes_.empty() && changes_.front().at <= t) {
      silent = false;
      // Tones above half the sample rate cannot be played: silence.
      const std::uint32_t hz = changes_.front().hz;
      wave_.SetTone(hz * 2 > kSampleRate ? 0 : hz);
      changes_.pop_front();
    }
    out[i] = wave_.Next();
  }
  played_until_ = t;
  ended_silent_ = wave_.hz() == 0 && changes_.empty();
  silent_buffers_ = silent && ended_silent_ ? silent_buffers_ + 1 : 0;
}

}  // namespace pcx16
