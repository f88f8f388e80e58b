// The speaker's sound as files: the square wave every host plays and records,
// the WAV writer, and the window's recorder that times the wave by the host's
// clock.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/outputs/recorder.h"
#include "platform/host/outputs/square_wave.h"
#include "platform/host/outputs/wav.h"
#include "tests/support/system_fixtures.h"
#include "tests/support/test_files.h"

namespace pcx16 {
namespace {

std::vector<std::uint8_t> Bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::uint32_t Le(const std::vector<std::uint8_t>& b, std::size_t at, int n) {
  std::uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | b.at(at + static_cast<std::size_t>(i));
  return v;
}

// A WAV file as its header states it, with its samples.
struct Wav {
  std::uint32_t riff_size, format, channels, rate, byte_rate, block, bits, data_size;
  std::vector<std::int16_t> samples;
};

Wav ReadWav(const std::vector<std::uint8_t>& b) {
  Wav w{};
  if (b.size() < 44 || std::string(b.begin(), b.begin() + 4) != "RIFF" ||
      std::string(b.begin() + 8, b.begin() + 16) != "WAVEfmt " ||
      std::string(b.begin() + 36, b.begin() + 40) != "data") {
    ADD_FAILURE() << "not a WAV header";
    return w;
  }
  w = {Le(b, 4, 4),  Le(b, 20, 2), Le(b, 22, 2),
       Le(b, 24, 4), Le(b, 28, 4), Le(b, 32, 2),
       Le(b, 34, 2), Le(b, 40, 4), {}};
  for (std::size_t i = 44; i + 1 < b.size(); i += 2)
    w.samples.push_back(static_cast<std::int16_t>(Le(b, i, 2)));
  return w;
}

TEST(SquareWave, HighThenLowByHalfPeriodsAndSilentWhenOff) {
  struct Case {
    const char* what;
    std::uint32_t hz, rate;
    std::vector<std::int16_t> first;
  };
  const Case cases[] = {
      {"off", 0, 8, {0, 0, 0, 0}},
      {"one period in eight samples", 1, 8, {5, 5, 5, 5, -5, -5, -5, -5, 5}},
      {"half periods of one and a half samples", 2, 6, {5, 5, -5, 5, 5, -5, 5}},
      {"at the sampling rate's half", 4, 8, {5, -5, 5, -5}},
  };
  for (const Case& c : cases) {
    SquareWave wave(5, c.rate);
    wave.SetTone(c.hz);
    std::vector<std::int16_t> got(c.first.size());
    wave.Write(got.data(), got.size());
    EXPECT_EQ(got, c.first) << c.what;
  }
}

TEST(SquareWave, ANewToneStartsAfreshTheSameGoesOn) {
  SquareWave wave(100, 8);
  wave.SetTone(1);
  for (int i = 0; i < 5; ++i) wave.Next();  // into the low half
  wave.SetTone(1);
  EXPECT_EQ(wave.Next(), -100) << "the same tone goes on where it was";
  wave.SetTone(2);
  EXPECT_EQ(wave.Next(), 100) << "a new tone starts high";
  wave.SetTone(0);
  EXPECT_EQ(wave.Next(), 0);
  EXPECT_EQ(wave.hz(), 0u);

  // Over a second the wave is high for half of the samples and changes
  // 2 * hz - 1 times, whatever the rate divides.
  SquareWave tone(1, kWavSampleRate);
  tone.SetTone(997);
  int high = 0, changes = 0;
  std::int16_t last = tone.Next();
  high += last > 0;
  for (std::uint32_t i = 1; i < kWavSampleRate; ++i) {
    const std::int16_t s = tone.Next();
    high += s > 0;
    changes += s != last;
    last = s;
  }
  EXPECT_NEAR(high, static_cast<int>(kWavSampleRate / 2), 1);
  EXPECT_EQ(changes, 2 * 997 - 1);
}

TEST(WavWriter, HeaderSizesAndLittleEndianSamples) {
  const auto dir = testing::FreshDir("wav");
  // More samples than the writer buffers, so that the file is written in pieces.
  std::vector<std::int16_t> sound(70000);
  for (std::size_t i = 0; i < sound.size(); ++i)
    sound[i] = static_cast<std::int16_t>(static_cast<int>(i % 65536) - 32768);
  WavWriter wav;
  std::string error;
  ASSERT_TRUE(wav.Open(dir / "a.wav", 22050, &error)) << error;
  wav.Append(sound.data(), 40000);
  wav.AppendSilence(3);
  wav.Append(sound.data() + 40000, sound.size() - 40000);
  wav.Append(std::int16_t{-2});
  EXPECT_EQ(wav.samples(), sound.size() + 4);
  ASSERT_TRUE(wav.Finish(&error)) << error;

  std::vector<std::int16_t> want(sound.begin(), sound.begin() + 40000);
  want.insert(want.end(), 3, 0);
  want.insert(want.end(), sound.begin() + 40000, sound.end());
  want.push_back(-2);
  const Wav w = ReadWav(Bytes(dir / "a.wav"));
  EXPECT_EQ(w.riff_size, 36 + 2 * want.size());
  EXPECT_EQ(w.format, 1u);  // PCM
  EXPECT_EQ(w.channels, 1u);
  EXPECT_EQ(w.rate, 22050u);
  EXPECT_EQ(w.byte_rate, 44100u);
  EXPECT_EQ(w.block, 2u);
  EXPECT_EQ(w.bits, 16u);
  EXPECT_EQ(w.data_size, 2 * want.size());
  EXPECT_EQ(w.samples, want);
}

// A stream that cannot be rewound keeps the largest sizes, as players of
// endless streams expect; the sound itself is the same.
TEST(WavWriter, APipeKeepsTheLargestSizes) {
  const auto dir = testing::FreshDir("wav-pipe");
  const auto fifo = dir / "pipe";
  if (!testing::MakeNamedPipe(fifo)) GTEST_SKIP() << "this system has no named pipes";
  std::vector<std::uint8_t> got;
  std::thread reader([&] { got = Bytes(fifo); });
  std::string error;
  const bool ok = WriteWav(fifo, {1, -1, 300}, 8000, &error);
  reader.join();
  ASSERT_TRUE(ok) << error;
  const Wav w = ReadWav(got);
  EXPECT_EQ(w.data_size, 0xFFFFFFFFu - 36u);
  EXPECT_EQ(w.riff_size, 0xFFFFFFFFu);
  EXPECT_EQ(w.samples, (std::vector<std::int16_t>{1, -1, 300}));
}

TEST(WavWriter, FailuresLeaveWhatWasThere) {
  const auto dir = testing::FreshDir("wav-fail");
  std::string error;
  EXPECT_FALSE(WriteWav(dir / "missing" / "a.wav", {1}, 8000, &error));
  EXPECT_NE(error.find((dir / "missing" / "a.wav").string()), std::string::npos) << error;

  WavWriter never_opened;
  EXPECT_FALSE(never_opened.Finish(&error));
  EXPECT_NE(error.find("not open"), std::string::npos) << error;

  // Refused where a file is, replaced whole where asked.
  { std::ofstream(dir / "b.wav") << "mine"; }
  EXPECT_FALSE(WriteWav(dir / "b.wav", {1}, 8000, &error, Existing::kRefuse));
  EXPECT_EQ(Bytes(dir / "b.wav"), (std::vector<std::uint8_t>{'m', 'i', 'n', 'e'}));
  ASSERT_TRUE(WriteWav(dir / "b.wav", {7}, 8000, &error)) << error;
  EXPECT_EQ(ReadWav(Bytes(dir / "b.wav")).samples, (std::vector<std::int16_t>{7}));
}

// The recorder writes the headless host's wave, timed by the host's clock:
// silence until the speaker sounds, each tone as long as it lasted.
TEST(SpeakerRecorder, TheFileLastsAsLongAsTheRecording) {
  const auto dir = testing::FreshDir("recorder");
  const auto file = dir / "r.wav";
  { std::ofstream{file}; }  // claimed, as the capture unit claims it
  SpeakerRecorder rec;
  std::string error;
  rec.Change(440, 1.0);  // not recording: nothing
  ASSERT_TRUE(rec.Start(file, 0, 10.0, &error)) << error;
  EXPECT_TRUE(rec.recording());
  EXPECT_EQ(rec.file(), file);
  rec.Change(1000, 10.5);
  rec.Change(1000, 10.6);  // the same tone goes on
  rec.Change(0, 10.75);
  EXPECT_FALSE(rec.Full(10.75));
  ASSERT_TRUE(rec.Stop(11.0, &error)) << error;
  EXPECT_FALSE(rec.recording());

  const Wav w = ReadWav(Bytes(file));
  EXPECT_EQ(w.rate, kWavSampleRate);
  ASSERT_EQ(w.samples.size(), kWavSampleRate);
  const std::size_t half = kWavSampleRate / 2, tone_end = kWavSampleRate * 3 / 4;
  SquareWave want(8000, kWavSampleRate);
  want.SetTone(1000);
  for (std::size_t i = 0; i < w.samples.size(); ++i) {
    const std::int16_t expected = i >= half && i < tone_end ? want.Next() : 0;
    ASSERT_EQ(w.samples[i], expected) << "sample " << i;
  }
}

TEST(SpeakerRecorder, StartsPlayingEndsAtItsLongestAndRefusesAFolderThatIsNot) {
  const auto dir = testing::FreshDir("recorder-edges");
  const auto file = dir / "r.wav";
  { std::ofstream{file}; }
  SpeakerRecorder rec;
  std::string error;
  // A tone already sounding is in the file from its first sample; a clock
  // that steps back writes nothing.
  ASSERT_TRUE(rec.Start(file, 2205, 100.0, &error)) << error;
  rec.Change(2205, 99.0);
  EXPECT_FALSE(rec.Full(100.0 + SpeakerRecorder::kMaxSeconds - 0.01));
  EXPECT_TRUE(rec.Full(100.0 + SpeakerRecorder::kMaxSeconds));
  ASSERT_TRUE(rec.Stop(100.001, &error)) << error;
  const Wav w = ReadWav(Bytes(file));
  ASSERT_EQ(w.samples.size(), 44u);
  EXPECT_EQ(w.samples[0], 8000);
  EXPECT_EQ(w.samples[10], -8000);

  SpeakerRecorder nowhere;
  EXPECT_FALSE(nowhere.Start(dir / "missing" / "r.wav", 0, 0, &error));
  EXPECT_FALSE(nowhere.recording());
  EXPECT_NE(error.find("missing"), std::string::npos) << error;
}

}  // namespace
}  // namespace pcx16
