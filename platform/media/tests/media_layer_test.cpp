// The media layer over files the tests write: times, assets, the audio-mix
// reader and the sample buffers' counts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "MediaFixtures.h"
#include "platform/MediaLayer.h"

namespace {

using vxmedia::Asset;
using vxmedia::AssetReader;
using vxmedia::AudioMixOutput;
using vxmedia::SampleBuffer;

// The process id keeps test runs going on at the same time apart; within one process the names
// themselves must differ.
std::string TempPath(const std::string& name) {
  return std::string(::testing::TempDir()) + "/media_" + std::to_string(::getpid()) + "_" + name;
}

// What ReadAll collects: one time for each buffer, the interleaved samples of the buffers joined
// together, and the channel count of the last buffer.
struct Read {
  std::vector<double> times;
  std::vector<float> samples;
  int channels = 0;
};

// Takes a file through the full chain of asset, reader, output and buffers. It appends to `out`,
// so pass an empty one. False when a step is refused.
bool ReadAll(const std::string& path, Read& out) {
  auto asset = Asset::Open(path);
  if (!asset) return false;
  auto reader = AssetReader::Create(asset);
  auto output = std::make_shared<AudioMixOutput>(asset->TracksOfType(vxmedia::MediaType::Audio));
  if (!reader->CanAddOutput(*output)) return false;
  reader->AddOutput(output);
  if (!reader->StartReading()) return false;
  while (SampleBuffer* b = output->CopyNextSampleBuffer()) {
    out.times.push_back(b->PresentationTime().Seconds());
    out.samples.insert(out.samples.end(), b->Samples().begin(), b->Samples().end());
    out.channels = b->Channels();
    // The output hands over a counted buffer, so it is given back here, after its samples have
    // been copied out.
    b->Release();
  }
  // Once the output has reported the end with null, asking again must give null too.
  return output->CopyNextSampleBuffer() == nullptr;
}

// A time is a value over a timescale: 1024 / 8000 is 0.128 s, and 0.04 s at 600 ticks per second
// is 24. A default time is NaN seconds, yet NaN converted to a time gives the value 0.
TEST(MediaTime, SecondsAndTheEmptyTime) {
  EXPECT_TRUE(std::isnan(vxmedia::Time().Seconds()));
  EXPECT_DOUBLE_EQ((vxmedia::Time{1024, 8000}.Seconds()), 0.128);
  EXPECT_EQ(vxmedia::Time::FromSeconds(0.04, 600).value, 24);
  EXPECT_EQ(vxmedia::Time::FromSeconds(NAN, 600).value, 0);
  // Far times keep their side: a seek there reaches the end, or the start.
  EXPECT_EQ(vxmedia::Time::FromSeconds(1e300, 1000).value, int64_t{1} << 62);
  EXPECT_EQ(vxmedia::Time::FromSeconds(-1e300, 1000).value, -(int64_t{1} << 62));
}

// 8000 frames make seven buffers of 1024 and a last one of 832, hence eight times, 0.128 s apart,
// the last at 0.896 s.
TEST(MediaReader, WavIsReadInBuffersOf1024Frames) {
  const std::string path = TempPath("ramp.wav");
  std::vector<int16_t> samples(8000);
  // Neighbouring samples differ by 37 steps, so a read shifted by one sample would miss the
  // tolerance of one step below. The ramp wraps around at i = 1772, where 65564 % 65536 leaves 28.
  for (int i = 0; i < 8000; ++i) samples[i] = static_cast<int16_t>((i * 37) % 65536 - 32768);
  ASSERT_TRUE(vxmedia_test::WriteWav(path, 8000, 1, samples));
  auto asset = Asset::Open(path);
  ASSERT_TRUE(asset);
  EXPECT_DOUBLE_EQ(asset->Duration().Seconds(), 1.0);
  EXPECT_TRUE(asset->IsPlayable());
  EXPECT_FALSE(asset->HasProtectedContent());
  ASSERT_EQ(asset->Tracks().size(), 1u);
  EXPECT_EQ(asset->Tracks()[0].formats[0].sampleRate, 8000);
  Read r;
  ASSERT_TRUE(ReadAll(path, r));
  ASSERT_EQ(r.samples.size(), 8000u);
  EXPECT_EQ(r.channels, 1);
  ASSERT_EQ(r.times.size(), 8u);
  for (size_t i = 0; i < r.times.size(); ++i) EXPECT_DOUBLE_EQ(r.times[i], 0.128 * i);
  for (int i = 0; i < 8000; ++i) ASSERT_NEAR(r.samples[i], samples[i] / 32768.0, 1.0 / 32768) << i;
  std::remove(path.c_str());
}

// The tracks lie over each other in time: the result is 4000 samples, the length of one track, at
// 0.25 + 0.5 = 0.75, neither averaged nor joined end to end.
TEST(MediaReader, AudioTracksAreSummed) {
  const std::string path = TempPath("two.mkv");
  ASSERT_TRUE(vxmedia_test::WriteConstantTracks(path, "matroska", 8000, 0.5, {0.25, 0.5}));
  Read r;
  ASSERT_TRUE(ReadAll(path, r));
  ASSERT_EQ(r.samples.size(), 4000u);
  for (float s : r.samples) ASSERT_NEAR(s, 0.75, 1e-4);
  std::remove(path.c_str());
}

TEST(MediaReader, UnreadableInputs) {
  const std::string text = TempPath("notes.txt");
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // file is opened.
  std::ofstream(text) << "not a media file\n";
  EXPECT_FALSE(Asset::Open(text));
  EXPECT_FALSE(Asset::Open(TempPath("missing.wav")));
  EXPECT_FALSE(Asset::Open(""));
  EXPECT_FALSE(AssetReader::Create(nullptr));
  std::remove(text.c_str());
}

// Walks one reader through its states: without an output, reading, cancelled and destroyed. The
// file has 100 stereo frames, fewer than 1024, so the first buffer holds them all.
TEST(MediaReader, OutputWithoutAudioAndStates) {
  const std::string path = TempPath("short.wav");
  ASSERT_TRUE(vxmedia_test::WriteWav(path, 8000, 2, std::vector<int16_t>(2 * 100, 1000)));
  auto asset = Asset::Open(path);
  ASSERT_TRUE(asset);
  auto reader = AssetReader::Create(asset);
  AudioMixOutput none({});
  EXPECT_FALSE(reader->CanAddOutput(none));
  EXPECT_FALSE(reader->StartReading());  // no output
  auto output = std::make_shared<AudioMixOutput>(asset->TracksOfType(vxmedia::MediaType::Audio));
  EXPECT_EQ(output->CopyNextSampleBuffer(), nullptr);  // not started
  reader->AddOutput(output);
  ASSERT_TRUE(reader->StartReading());
  // While reading, neither a second start nor another output is accepted.
  EXPECT_FALSE(reader->StartReading());
  EXPECT_FALSE(reader->CanAddOutput(*output));
  SampleBuffer* b = output->CopyNextSampleBuffer();
  ASSERT_TRUE(b);
  EXPECT_EQ(b->Channels(), 2);
  EXPECT_EQ(b->FrameCount(), 100);
  // A second count on the buffer, beside the one that came with the copy; the two releases below
  // match the two counts.
  vxmedia::SampleBufferRetain(b);
  reader->CancelReading();
  EXPECT_EQ(reader->GetStatus(), AssetReader::Status::Cancelled);
  EXPECT_EQ(output->CopyNextSampleBuffer(), nullptr);
  reader.reset();
  EXPECT_NEAR(b->Samples()[0], 1000 / 32768.0, 1e-6);  // the buffer outlives the reader
  vxmedia::SampleBufferRelease(b);
  vxmedia::SampleBufferRelease(b);
  // Releasing null is allowed and does nothing.
  vxmedia::SampleBufferRelease(nullptr);
  std::remove(path.c_str());
}

// The lookups take the address of an identifier's id and give its record when it is of the kind
// asked for. A video codec's id looked up as a file type gives null, as does a null pointer.
TEST(MediaIdentifiers, KindsAreChecked) {
  EXPECT_STREQ(vxmedia::AsFileType(&vxmedia::kFileTypeWAVE.id)->muxer, "wav");
  EXPECT_EQ(vxmedia::AsFileType(&vxmedia::kVideoCodecH264.id), nullptr);
  EXPECT_EQ(vxmedia::AsVideoCodec(&vxmedia::kVideoCodecAppleProRes4444.id)->profile, 4);
  EXPECT_EQ(vxmedia::AsVideoCodec(nullptr), nullptr);
}

}  // namespace

#include "platform/MediaFrames.h"
#include "platform/MediaPlayer.h"

namespace {

// Level of the picture's centre pixel (blue byte; the fixtures are grey).
int CentreLevel(vxmedia::SampleBuffer* b) {
  // Four bytes to a pixel: in a 64 x 48 picture with rows of 256 bytes this is 24 * 256 + 32 * 4 =
  // 6272.
  const size_t at = static_cast<size_t>(b->Height() / 2) * b->BytesPerRow() + static_cast<size_t>(b->Width() / 2) * 4;
  return b->Pixels()[at];
}

// 25 frames at 25 fps last one second. Frame k starts at k / 25 s and has grey level 10 k; the key
// frames are 0, 12 and 24.
TEST(MediaFrames, ExactAndKeyFramesOfAGreyRamp) {
  const std::string path = TempPath("grey.mp4");
  ASSERT_TRUE(vxmedia_test::WriteGreyVideo(path, 64, 48, 25, 25));
  auto source = vxmedia::VideoFrameSource::Open(path);
  ASSERT_TRUE(source);
  // time -> frame shown exactly, and the key frame (every 12) before it
  struct Case {
    double seconds;
    // 0.41 s lies within frame 10, shown from 0.40 to 0.44 s, and 0.5 s within frame 12, which
    // starts at 0.48 s. Times past the end give the last frame, times before the start the first.
    int exactFrame, keyFrame;
  } cases[] = {{0.0, 0, 0}, {0.4, 10, 0}, {0.41, 10, 0}, {0.5, 12, 12}, {0.99, 24, 24}, {5.0, 24, 24}, {-1.0, 0, 0}};
  for (const Case& c : cases) {
    // Both kinds are asked of the same source in turn. A key-frame request drops the frames kept
    // for decoding on, so the exact request after it has to seek.
    for (bool exact : {true, false}) {
      vxmedia::SampleBuffer* b = source->CopyFrame(c.seconds, exact);
      ASSERT_NE(b, nullptr) << c.seconds;
      EXPECT_EQ(b->Width(), 64);
      EXPECT_EQ(b->Height(), 48);
      const int frame = exact ? c.exactFrame : c.keyFrame;
      // Frames are 10 levels apart, so a tolerance of 2 absorbs coding loss and still tells them
      // apart.
      EXPECT_NEAR(CentreLevel(b), 10 * frame, 2) << c.seconds << " exact " << exact;
      // The buffer carries the start of the frame, not the time asked for: 0.41 s comes back as
      // 0.40 s.
      EXPECT_NEAR(b->PresentationTime().Seconds(), frame / 25.0, 1e-6);
      b->Release();
    }
  }
  std::remove(path.c_str());
}

// Times in turn, as playback asks for them, give the frames a fresh source
// gives for each: forward in small and large steps, the same time again,
// back, past the end and after a key frame asked for in between.
TEST(MediaFrames, FramesInTurnAreTheFramesAtTheirTimes) {
  const std::string path = TempPath("turn.mp4");
  ASSERT_TRUE(vxmedia_test::WriteGreyVideo(path, 64, 48, 25, 25));
  auto source = vxmedia::VideoFrameSource::Open(path);
  ASSERT_TRUE(source);
  std::vector<std::pair<double, bool>> asks;
  // Steps of 13 ms within frames of 40 ms ask for most frames about three times before moving on,
  // and run past the end at 1.0 s.
  for (double t = 0; t < 1.1; t += 0.013) asks.emplace_back(t, true);
  // 0.5 again repeats the frame shown; 0.3 and 0.2 go back, which needs a seek; 0.31 stays in
  // frame 7, and 0.96 is near enough to decode on. 2.9 is more than two seconds past the frame
  // shown at 0.2, so it seeks as well.
  for (double t : {0.5, 0.5, 0.3, 0.31, 0.96, 0.2, 2.9, 5.0}) asks.emplace_back(t, true);
  // Gives key frame 0 and drops the kept frames. The exact 0.47 after it must then find frame 11
  // by a seek, and 0.6 goes on from there to frame 15.
  asks.emplace_back(0.45, false);
  asks.emplace_back(0.47, true);
  asks.emplace_back(0.6, true);
  for (const auto& [seconds, exact] : asks) {
    vxmedia::SampleBuffer* got = source->CopyFrame(seconds, exact);
    // A source opened for this one request has no kept frames, so its answer cannot depend on the
    // requests before. The buffer is counted and outlives the temporary source.
    vxmedia::SampleBuffer* want = vxmedia::VideoFrameSource::Open(path)->CopyFrame(seconds, exact);
    ASSERT_TRUE(got && want) << seconds;
    EXPECT_EQ(CentreLevel(got), CentreLevel(want)) << seconds << " exact " << exact;
    EXPECT_EQ(got->PresentationTime().value, want->PresentationTime().value) << seconds;
    got->Release();
    want->Release();
  }
  std::remove(path.c_str());
}

TEST(MediaFrames, TrackMatrixAndSampleAspectAreReported) {
  const std::string rotated = TempPath("rot.mp4"), wide = TempPath("wide.mp4");
  // A quarter turn as a b c d; the track must report the same four values in the same order.
  const double quarter[4] = {0, 1, -1, 0};
  ASSERT_TRUE(vxmedia_test::WriteGreyVideo(rotated, 64, 48, 25, 3, quarter));
  ASSERT_TRUE(vxmedia_test::WriteGreyVideo(wide, 144, 108, 25, 3, nullptr, 4, 3));
  auto a = Asset::Open(rotated);
  ASSERT_TRUE(a);
  const auto* t = a->TracksOfType(vxmedia::MediaType::Video).at(0);
  EXPECT_DOUBLE_EQ(t->transform[0], 0);
  EXPECT_DOUBLE_EQ(t->transform[1], 1);
  EXPECT_DOUBLE_EQ(t->transform[2], -1);
  EXPECT_DOUBLE_EQ(t->transform[3], 0);
  auto w = Asset::Open(wide);
  ASSERT_TRUE(w);
  // The samples are 4:3, so 144 coded pixels are presented 144 * 4 / 3 = 192 wide.
  EXPECT_DOUBLE_EQ(w->TracksOfType(vxmedia::MediaType::Video).at(0)->formats.back().presentationWidth, 192);
  std::remove(rotated.c_str());
  std::remove(wide.c_str());
}

// Follows an output through its life with items: on none, on one, refused to a second, taken off
// and passed on, and left behind by an item that goes.
TEST(MediaFrames, VideoOutputGivesTheFrameAtAnItemTime) {
  const std::string path = TempPath("output.mp4");
  ASSERT_TRUE(vxmedia_test::WriteGreyVideo(path, 64, 48, 25, 25));
  auto item = std::make_shared<vxmedia::PlayerItem>(Asset::Open(path));
  auto output = std::make_shared<vxmedia::VideoOutput>();
  EXPECT_EQ(output->CopyPixelBufferForItemTime(vxmedia::Time{400, 1000}, nullptr), nullptr);  // on no item
  ASSERT_TRUE(item->AddOutput(output));
  // Adding it again to the item that has it succeeds but makes no second entry.
  EXPECT_TRUE(item->AddOutput(output));
  EXPECT_EQ(item->Outputs().size(), 1u);
  vxmedia::PlayerItem other(Asset::Open(path));
  EXPECT_FALSE(other.AddOutput(output));  // one item at a time
  EXPECT_FALSE(other.AddOutput(nullptr));
  // item time -> the frame shown then (decoded forward past the key frame)
  struct Case {
    double seconds;
    int frame;
  } cases[] = {{0.4, 10}, {0.43, 10}, {0, 0}, {0.99, 24}, {-1, 0}};
  for (const Case& c : cases) {
    vxmedia::Time shown;
    vxmedia::SampleBuffer* b = output->CopyPixelBufferForItemTime(vxmedia::Time::FromSeconds(c.seconds, 1000), &shown);
    ASSERT_NE(b, nullptr) << c.seconds;
    // The pixel address is given between lock and unlock; before and after, it is null.
    EXPECT_EQ(b->BaseAddress(), nullptr);  // not locked
    b->LockBaseAddress();
    const uint8_t* px = b->BaseAddress();
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(b->Width(), 64);
    EXPECT_EQ(b->Height(), 48);
    EXPECT_EQ(b->BytesPerRow(), 256);
    // The centre pixel again: row 24 of 256 bytes, column 32 of 4 bytes.
    EXPECT_NEAR(px[24 * 256 + 32 * 4], 10 * c.frame, 2) << c.seconds;
    // The display time is the start of the frame, so a request for 0.43 s reports 0.40 s.
    EXPECT_NEAR(shown.Seconds(), c.frame / 25.0, 1e-6);
    b->UnlockBaseAddress();
    EXPECT_EQ(b->BaseAddress(), nullptr);
    b->Release();
  }
  // Taken off: no frames; the other item may have it then. Another pixel
  // format gives none.
  item->RemoveOutput(output);
  // Time{0, 1} is a valid zero, unlike the empty time, so the null comes from the output being on
  // no item.
  EXPECT_EQ(output->CopyPixelBufferForItemTime(vxmedia::Time{0, 1}, nullptr), nullptr);
  EXPECT_TRUE(other.AddOutput(output));
  auto planar = std::make_shared<vxmedia::VideoOutput>(875704438);
  // An output of another pixel format can be added like the first; the format is checked when a
  // frame is asked for.
  ASSERT_TRUE(item->AddOutput(planar));
  EXPECT_EQ(planar->CopyPixelBufferForItemTime(vxmedia::Time{0, 1}, nullptr), nullptr);
  // An item that goes leaves its outputs on no item.
  item.reset();
  EXPECT_EQ(planar->CopyPixelBufferForItemTime(vxmedia::Time{0, 1}, nullptr), nullptr);
  auto again = std::make_shared<vxmedia::PlayerItem>(Asset::Open(path));
  // An output refuses a new item while it still has another, so this succeeds because the
  // destroyed item let go of it.
  EXPECT_TRUE(again->AddOutput(planar));
  std::remove(path.c_str());
}

// The asset a frame source hands back is the one Asset::Open reads: with
// video, without video (no source, the asset still), and of no file.
TEST(MediaFrames, TheSourcesAssetIsTheFilesAsset) {
  const std::string rotated = TempPath("asset-rot.mp4"), wav = TempPath("asset.wav");
  const double quarter[4] = {0, 1, -1, 0};
  // Carries both a rotation and a 4:3 sample aspect, so the comparison covers values that differ
  // from the defaults.
  ASSERT_TRUE(vxmedia_test::WriteGreyVideo(rotated, 64, 48, 25, 3, quarter, 4, 3));
  ASSERT_TRUE(vxmedia_test::WriteWav(wav, 8000, 1, std::vector<int16_t>(800, 0)));
  for (const auto& [path, decodes] : {std::pair{rotated, true}, {wav, false}, {TempPath("missing.mp4"), false}}) {
    // Starts with an asset in it, so the missing file shows that a failed open clears the pointer
    // instead of leaving the old value.
    std::shared_ptr<Asset> got = Asset::Open(wav);  // replaced, or reset where none
    const auto source = vxmedia::VideoFrameSource::Open(path, &got);
    const auto want = Asset::Open(path);
    // For the WAV there is no source but still an asset: Open fills the asset in before it looks
    // for a video stream.
    EXPECT_EQ(bool(source), decodes) << path;
    ASSERT_EQ(bool(got), bool(want)) << path;
    // The missing file ends here, both assets being null; what follows compares the two readings
    // field by field.
    if (!want) continue;
    EXPECT_EQ(got->Path(), want->Path());
    EXPECT_EQ(got->Duration().value, want->Duration().value) << path;
    EXPECT_EQ(got->Duration().timescale, want->Duration().timescale) << path;
    ASSERT_EQ(got->Tracks().size(), want->Tracks().size()) << path;
    for (size_t i = 0; i < want->Tracks().size(); ++i) {
      const vxmedia::Track &g = got->Tracks()[i], &w = want->Tracks()[i];
      EXPECT_EQ(g.type, w.type) << path;
      EXPECT_EQ(g.decodable, w.decodable) << path;
      for (int k = 0; k < 6; ++k) EXPECT_DOUBLE_EQ(g.transform[k], w.transform[k]) << path;
      ASSERT_EQ(g.formats.size(), w.formats.size()) << path;
      EXPECT_DOUBLE_EQ(g.formats.back().presentationWidth, w.formats.back().presentationWidth) << path;
    }
  }
  std::remove(rotated.c_str());
  std::remove(wav.c_str());
}

// Two ways to get no source: a file that opens but has no video stream, and a file that is not
// there. No asset is asked for, so the second argument is left out.
TEST(MediaFrames, NoVideoNoSource) {
  const std::string wav = TempPath("frames.wav");
  ASSERT_TRUE(vxmedia_test::WriteWav(wav, 8000, 1, std::vector<int16_t>(800, 0)));
  EXPECT_FALSE(vxmedia::VideoFrameSource::Open(wav));
  EXPECT_FALSE(vxmedia::VideoFrameSource::Open(TempPath("missing.mp4")));
  std::remove(wav.c_str());
}

}  // namespace
