// A player's sound through ALSA's default device, which an ALSA
// configuration of the test's own routes to the file plugin (a WAV file,
// 16-bit, with a null device behind it): the samples played, from where
// the player was sought, scaled by its volume, and the clock, which a sink
// that takes everything at once does not hurry. Without a device the player
// runs on its clock alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "MediaFixtures.h"
#include "platform/MediaPlayer.h"
#include "TestHarness.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string SoundTempPath(const std::string& name) {
  return std::string(::testing::TempDir()) + "/sound_" + std::to_string(::getpid()) + "_" + name;
}

// ALSA_CONFIG_PATH names `text` for the life of the object. Each in a file
// of its own: ALSA reads its configuration again when the path changes (a
// rewrite within the same second may go unseen).
class AlsaConfig {
 public:
  explicit AlsaConfig(const std::string& text) : m_path(SoundTempPath(std::to_string(++s_count) + ".conf")) {
    std::ofstream(m_path) << text;
    setenv("ALSA_CONFIG_PATH", m_path.c_str(), 1);
  }
  ~AlsaConfig() {
    unsetenv("ALSA_CONFIG_PATH");
    std::remove(m_path.c_str());
  }

 private:
  static inline int s_count = 0;
  std::string m_path;
};

std::string FileSink(const std::string& wav) {
  return "pcm.!default { type plug slave { pcm \"sink\" format S16_LE } }\n"
         "pcm.sink { type file slave.pcm { type null } file \"" +
         wav + "\" format \"wav\" }\n";
}

struct Wav {
  int rate = 0, channels = 0;
  std::vector<int16_t> samples;
};

// The fmt and data chunks of a 16-bit PCM WAV file.
Wav ReadWav(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Wav wav;
  auto u32 = [&](size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, &bytes[at], 4);
    return v;
  };
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const uint32_t size = std::min<uint32_t>(u32(at + 4), static_cast<uint32_t>(bytes.size() - at - 8));
    if (std::memcmp(&bytes[at], "fmt ", 4) == 0 && size >= 16) {
      wav.channels = static_cast<unsigned char>(bytes[at + 10]) | static_cast<unsigned char>(bytes[at + 11]) << 8;
      wav.rate = static_cast<int>(u32(at + 12));
    } else if (std::memcmp(&bytes[at], "data", 4) == 0) {
      wav.samples.resize(size / 2);
      std::memcpy(wav.samples.data(), &bytes[at + 8], wav.samples.size() * 2);
    }
    at += 8 + size + (size & 1);
  }
  return wav;
}

// A tone that differs from sample to sample, at 8000 Hz.
std::vector<int16_t> Tone(double seconds) {
  std::vector<int16_t> samples(static_cast<size_t>(std::lround(seconds * 8000)));
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<int16_t>(std::lround(12000 * std::sin(0.05 * i + 1e-5 * i * i)));
  return samples;
}

// Waits until the player stopped at the end; the time it took.
double PlayToTheEnd(vxmedia::Player& player) {
  const auto start = Clock::now();
  player.Play();
  double last = 0;
  while (player.Rate() != 0 && Clock::now() - start < std::chrono::seconds(10)) {
    const double now = player.CurrentTime().Seconds();
    EXPECT_GE(now, last);  // never back
    last = now;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST(SoundOutput, PlaysTheSamplesFromTheSoughtTimeAtTheVolume) {
  const std::string input = SoundTempPath("tone.wav"), sink = SoundTempPath("sink.wav");
  const std::vector<int16_t> tone = Tone(0.6);
  ASSERT_TRUE(vxmedia_test::WriteWav(input, 8000, 1, tone));
  {
    AlsaConfig config(FileSink(sink));
    vxmedia::Player player(input, vxmedia::Player::Sound::Device);
    ASSERT_EQ(player.GetStatus(), vxmedia::Player::Status::ReadyToPlay);
    // The sink takes the samples at once; the clock still runs in real time.
    EXPECT_GE(PlayToTheEnd(player), 0.55);
    EXPECT_NEAR(player.CurrentTime().Seconds(), 0.6, 1e-6);
    player.SetVolume(0.5f);
    player.Seek(vxmedia::Time{300, 1000});
    EXPECT_GE(PlayToTheEnd(player), 0.25);
  }
  const Wav out = ReadWav(sink);
  EXPECT_EQ(out.rate, 8000);
  EXPECT_EQ(out.channels, 1);
  ASSERT_EQ(out.samples.size(), tone.size() + tone.size() / 2);
  for (size_t i = 0; i < out.samples.size(); ++i) {
    const bool second = i >= tone.size();
    const double want = second ? 0.5 * tone[i - tone.size() / 2] : tone[i];
    ASSERT_NEAR(out.samples[i], want, 2) << i;
  }
  std::remove(input.c_str());
  std::remove(sink.c_str());
}

// A player made for sound plays each item made current on the device
// (opened again for each: a sink file of its own each time), from once
// "status" tells it is ready, at the volume set before.
TEST(SoundOutput, EachCurrentItemPlaysItsSound) {
  const std::vector<int16_t> a = Tone(0.4);
  std::vector<int16_t> b = Tone(0.3);
  for (int16_t& v : b) v = static_cast<int16_t>(-v);
  const std::vector<std::string> inputs = {SoundTempPath("first.wav"), SoundTempPath("second.wav")},
                                 sinks = {SoundTempPath("first-sink.wav"), SoundTempPath("second-sink.wav")};
  ASSERT_TRUE(vxmedia_test::WriteWav(inputs[0], 8000, 1, a));
  ASSERT_TRUE(vxmedia_test::WriteWav(inputs[1], 8000, 1, b));
  {
    vxmedia::Player player(vxmedia::Player::Sound::Device);
    std::mutex lock;
    std::condition_variable changed;
    int ready = 0;
    const vxmedia::Player::Token token = player.AddObserver("status", [&](double status) {
      std::lock_guard<std::mutex> hold(lock);
      if (status == 1) ++ready;
      changed.notify_all();
    });
    for (int i = 0; i < 2; ++i) {
      AlsaConfig config(FileSink(sinks[i]));
      player.ReplaceCurrentItem(std::make_shared<vxmedia::PlayerItem>(vxmedia::Asset::Open(inputs[i])));
      {
        std::unique_lock<std::mutex> hold(lock);
        ASSERT_TRUE(changed.wait_for(hold, vxtest::Patience(std::chrono::seconds(10)), [&] { return ready > i; }));
      }
      PlayToTheEnd(player);
      player.SetVolume(0.5f);
    }
    player.RemoveObserver(token);
    // An item still being made ready when the player goes.
    AlsaConfig config("pcm.!default { type hw card 99 }\n");
    player.ReplaceCurrentItem(std::make_shared<vxmedia::PlayerItem>(vxmedia::Asset::Open(inputs[0])));
  }
  for (int i = 0; i < 2; ++i) {
    const std::vector<int16_t>& in = i == 0 ? a : b;
    const Wav out = ReadWav(sinks[i]);
    EXPECT_EQ(out.rate, 8000);
    ASSERT_EQ(out.samples.size(), in.size()) << i;
    for (size_t k = 0; k < in.size(); ++k) ASSERT_NEAR(out.samples[k], (i == 0 ? 1.0 : 0.5) * in[k], 2) << i << " " << k;
    std::remove(inputs[i].c_str());
    std::remove(sinks[i].c_str());
  }
}

TEST(SoundOutput, APlayerGoesWhileItsSoundPlays) {
  const std::string input = SoundTempPath("long.wav"), sink = SoundTempPath("long-sink.wav");
  ASSERT_TRUE(vxmedia_test::WriteWav(input, 8000, 1, Tone(2.0)));
  {
    AlsaConfig config(FileSink(sink));
    for (int pause : {0, 1}) {
      vxmedia::Player player(input, vxmedia::Player::Sound::Device);
      player.Play();
      player.Seek(vxmedia::Time{500, 1000});
      // The clock is what the device has played: wait until it has played
      // some of the sound (a loaded machine may take a while to start it).
      const auto deadline = std::chrono::steady_clock::now() + vxtest::Patience(std::chrono::seconds(20));
      while (player.CurrentTime().Seconds() <= 0.5 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (pause) player.Pause();
      EXPECT_GT(player.CurrentTime().Seconds(), 0.5);
    }
  }
  std::remove(input.c_str());
  std::remove(sink.c_str());
}

TEST(SoundOutput, WithoutADeviceTheClockRunsAlone) {
  const std::string input = SoundTempPath("short.wav");
  ASSERT_TRUE(vxmedia_test::WriteWav(input, 8000, 1, Tone(0.3)));
  for (const char* text : {"pcm.!default { type hw card 99 }\n", ""}) {
    AlsaConfig config(text);
    vxmedia::Player player(input, vxmedia::Player::Sound::Device);
    const double took = PlayToTheEnd(player);
    EXPECT_GE(took, 0.28) << text;
    EXPECT_LT(took, 2.0) << text;
    EXPECT_NEAR(player.CurrentTime().Seconds(), 0.3, 1e-6) << text;
  }
  std::remove(input.c_str());
}

}  // namespace
