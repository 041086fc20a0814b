// The smile shutter's diagnostic picture (layout, thumbnails, overlay and
// verdict) and the dump writer's file names and log, in a temporary folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "faceswap/models/smile/SmileShutter.h"

namespace {

using yoska::DetectFaceInfo;
using yoska::QB_Image;
using yoska::QvImage;
using yoska::QvRect;
using yoska::SmileDetectionResult;

// Checks the picture the smile shutter composes for a detection result, and the writer that stores
// such pictures with a log line each. The picture tests build a frame and a result by hand, call
// ComposeFaceFrame directly and probe single pixels, so no detection runs. The writer test sets
// the kernel's folder and times itself and then compares the folder's contents and the log with
// the expected names. Times are counted in the unit below, and file names come from the distance
// to the first time of a sequence.
constexpr int64_t kDumpMs = 10000;  // 100 ns units per millisecond

// Both picture tests share this one shutter, built on first use, so a test must undo whatever it
// changes in it.
yoska::SmileShutter& DumpShutter() {
  static yoska::SmileShutter shutter;
  return shutter;
}

struct Bgr {
  int b, g, r;
  bool operator==(const Bgr& o) const { return b == o.b && g == o.g && r == o.r; }
};

// Lets a failed comparison print the three channel values instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Bgr& c) { return out << "(" << c.b << "," << c.g << "," << c.r << ")"; }

Bgr PixelAt(const QvImage* image, int x, int y) {
  const uint8_t* p = image->imageData + int64_t{y} * image->rowStride + x * 3;
  return Bgr{p[0], p[1], p[2]};
}

DetectFaceInfo DumpFace(QvRect rect, bool smiles, float score, int32_t orientation, QvRect inImage) {
  DetectFaceInfo face{};
  face.rect = rect;
  face.isSmile = smiles;
  face.score = score;
  // One below the score, so that the text line shows whether the two numbers were swapped.
  face.smileScore = score - 1.0f;
  face.orientation = orientation;
  face.rectInImage = inImage;
  return face;
}

TEST(SmileShutterDump, PictureOfThreeFacesOnA640x480Frame) {
  const int w = 640, h = 480;
  std::vector<uint8_t> pixels(size_t(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &pixels[(size_t(y) * w + x) * 3];
      // The face area has a single colour, so scaling it into a thumbnail cannot change it; the
      // pixels around it encode their position instead.
      const bool inFace = x >= 100 && x < 160 && y >= 100 && y < 160;
      p[0] = inFace ? 10 : uint8_t(x);
      p[1] = inFace ? 20 : uint8_t(y);
      p[2] = inFace ? 200 : 77;
    }
  yoska::FrameImage frame(QB_Image{w, h, w * 3, 0, pixels.data()});
  SmileDetectionResult result;
  result.faces = {DumpFace(QvRect{100, 100, 60, 60}, true, 4.0f, 1, QvRect{100, 100, 60, 60}),
                  DumpFace(QvRect{300, 100, 60, 60}, false, -1.0f, 1, QvRect{300, 100, 60, 60}),
                  DumpFace(QvRect{400, 300, 60, 60}, true, 2.0f, 2, QvRect{500, 250, 60, 60})};
  result.smilingFaces = {0, 2};
  result.time = 12345 * kDumpMs;
  result.detected = true;
  // 2.0 is the mean of the smiling faces' smile scores 3 and 1, while 5/3 is the mean of all three
  // scores 4, -1 and 2.
  result.smilingMean = 2.0f;
  result.scoreMean = 5.0f / 3.0f;

  yoska::SmileShutter& shutter = DumpShutter();
  // An alignment record for face 0 only: eyes and corners in the crop's
  // source, the crop starting at the face (factor 108 / 60 = 1.8 into the box).
  yoska::AlignFaceInfo align{};
  align.cropX = 100;
  align.cropY = 100;
  align.leftEye = yoska::QvPoint{10, 10};
  align.rightEye = yoska::QvPoint{40, 10};
  align.corners[0] = {5, 25};
  align.corners[1] = {50, 25};
  align.corners[2] = {50, 50};
  align.corners[3] = {5, 50};
  shutter.alignInfos.assign(1, align);
  std::string tag, text;
  yoska::QvImagePtr picture(shutter.ComposeFaceFrame(&frame, result, tag, text));
  // The shutter is shared, so the record must go before another test composes a picture with it.
  shutter.alignInfos.clear();
  ASSERT_TRUE(picture);
  // The frame's 640 columns plus a panel of 150; a box of 108 centred in it leaves 21 on each side
  // and so starts at 661.
  EXPECT_EQ(picture->width, 790);
  EXPECT_EQ(picture->height, 480);
  EXPECT_EQ(picture->channels, 3);
  // Two smiling faces out of three.
  EXPECT_EQ(tag, "smile_face_2-3");
  // rfind with position 0 can match only at the start, so this compares the beginning of the text
  // and leaves the rest open.
  EXPECT_EQ(text.rfind("size 640x480, face-num 3, pos-mean 2.0000, mean 1.6667\n\t0: (100,100,60,60) 1, 4.0000, 3.0000, "
                       "0.0000\n\t1: (300,100,60,60) 0, -1.0000",
                       0),
            0u)
      << text;

  const Bgr green{0, 255, 0}, blue{255, 0, 0}, red{0, 0, 255}, black{0, 0, 0};
  // The green value is y = 300 stored in a byte: 300 - 256 = 44.
  EXPECT_EQ(PixelAt(picture.get(), 10, 300), (Bgr{10, 44, 77}));  // the frame on the left
  // Boxes 108 x 108 at (661, 41 + 150 i), framed 2 pixels wide inside.
  for (int i = 0; i < 3; ++i) {
    // Face 1 is the one that does not smile, so its box is blue.
    const Bgr frameColour = i == 1 ? blue : green;
    const int y = 41 + 150 * i;
    EXPECT_EQ(PixelAt(picture.get(), 661, y), frameColour) << i;
    EXPECT_EQ(PixelAt(picture.get(), 662, y + 1), frameColour) << i;
    // Offset 107 is the box's last pixel; the two checks after it look one pixel outside, at 660
    // and 769.
    EXPECT_EQ(PixelAt(picture.get(), 661 + 107, y + 107), frameColour) << i;
    EXPECT_EQ(PixelAt(picture.get(), 660, y + 50), black) << i;
    EXPECT_EQ(PixelAt(picture.get(), 661 + 108, y + 50), black) << i;
  }
  // Face 0's thumbnail is its uniform patch, with the overlay on it.
  EXPECT_EQ(PixelAt(picture.get(), 661 + 54, 41 + 70), (Bgr{10, 20, 200}));
  EXPECT_EQ(PixelAt(picture.get(), 661 + 18, 41 + 18), red);  // left eye at (10, 10) x 1.8
  EXPECT_EQ(PixelAt(picture.get(), 661 + 72, 41 + 18), red);  // right eye
  // 25 x 1.8 = 45 gives the row, and x 50 lies between the scaled corners at 9 and 90.
  EXPECT_EQ(PixelAt(picture.get(), 661 + 50, 41 + 45), red);  // the corners' top line, y 25 x 1.8
  // Fired: the panel framed in green, 3 pixels wide.
  EXPECT_EQ(PixelAt(picture.get(), 640, 0), green);
  EXPECT_EQ(PixelAt(picture.get(), 642, 300), green);
  EXPECT_EQ(PixelAt(picture.get(), 789, 479), green);
  EXPECT_EQ(PixelAt(picture.get(), 700, 10), black);
}

TEST(SmileShutterDump, TwelveFacesOnA200x100FrameAndFramesWithoutPicture) {
  std::vector<uint8_t> pixels(200 * 100 * 3, 90);
  yoska::FrameImage frame(QB_Image{200, 100, 600, 0, pixels.data()});
  SmileDetectionResult result;
  for (int i = 0; i < 12; ++i) result.faces.push_back(DumpFace(QvRect{i * 10, 0, 10, 10}, false, 0.0f, 1, QvRect{}));
  // Time 0 counts as a valid time; only the negative one further down is refused.
  result.time = 0;
  yoska::SmileShutter& shutter = DumpShutter();
  std::string tag, text;
  yoska::QvImagePtr picture(shutter.ComposeFaceFrame(&frame, result, tag, text));
  ASSERT_TRUE(picture);
  // 200 frame columns plus 8 cells of 100; faces 9 to 12 get no thumbnail.
  EXPECT_EQ(picture->width, 1000);  // 8 thumbnails in one row of 100 x 100 cells
  EXPECT_EQ(picture->height, 100);
  // The tag counts all 12 faces, not only the 8 that are drawn.
  EXPECT_EQ(tag, "nonsmile_face_0-12");
  // The eighth cell starts at 200 + 700 = 900, and a box of 72 in a cell of 100 leaves a margin of
  // 14.
  EXPECT_EQ(PixelAt(picture.get(), 200 + 7 * 100 + 14, 14), (Bgr{255, 0, 0}));  // the 8th box, 72 x 72

  SmileDetectionResult untimed = result;
  untimed.time = -1;
  SmileDetectionResult faceless = result;
  faceless.faces.clear();
  std::vector<uint8_t> other(16 * 16 * 4, 0);
  // Format 7 yields no colour picture, so there is nothing to draw on.
  yoska::FrameImage noColour(QB_Image{16, 16, 64, 7, other.data()});
  EXPECT_EQ(shutter.ComposeFaceFrame(nullptr, result, tag, text), nullptr);
  EXPECT_EQ(shutter.ComposeFaceFrame(&frame, untimed, tag, text), nullptr);
  EXPECT_EQ(shutter.ComposeFaceFrame(&frame, faceless, tag, text), nullptr);
  EXPECT_EQ(shutter.ComposeFaceFrame(&noColour, result, tag, text), nullptr);
}

// A set, because the order in which a directory is listed is not defined.
std::set<std::string> FilesIn(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

TEST(SmileShutterDump, KernelNamesFilesByTimeInTheSequence) {
  std::string pattern = testing::TempDir() + "smile_dump_XXXXXX";
  // mkdtemp replaces the X characters inside the string itself, so the folder name may be copied
  // only after this call.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::string dir = pattern;
  yoska::QvImagePtr image(engutil::qvCreateImage(yoska::QvSize{4, 4}, 8, 3));
  std::fill(image->imageData, image->imageData + image->rowStride * 4, 128);

  yoska::SmileShutterDumperKernel kernel("");
  const int64_t t0 = 100000 * kDumpMs;
  kernel.currentFolder = dir;
  kernel.firstTime = t0;
  // Only 345 ms before the first dump, which therefore still belongs to the running sequence.
  kernel.lastTime = t0 + 12000 * kDumpMs;
  // 12345 ms after the first time give the name 00-12-345: minutes, seconds, milliseconds.
  kernel.Dump(*image.get(), t0 + 12345 * kDumpMs, "tag", "first text");
  EXPECT_EQ(kernel.lastTime, t0 + 12345 * kDumpMs);
  EXPECT_EQ(kernel.firstTime, t0);

  // More than 5 s later: a new sequence, which has no folder yet.
  const int64_t t1 = t0 + 17346 * kDumpMs;
  kernel.Dump(*image.get(), t1, "late", "nothing");
  EXPECT_TRUE(kernel.currentFolder.empty());
  EXPECT_EQ(kernel.firstTime, t1);
  // The trailing slash must make no difference to where the file lands.
  kernel.currentFolder = dir + "/";
  kernel.Dump(*image.get(), t1, "tag2", "second text");
  // Moves the last time close to the next dump, leaving a gap of 1001 ms. Without it the dump
  // would start a new sequence and lose its folder, instead of getting the name 01-01-001.
  kernel.lastTime = t1 + 60000 * kDumpMs;
  kernel.Dump(*image.get(), t1 + 61001 * kDumpMs, "x", "third");

  // A folder that does not exist gets nothing.
  kernel.currentFolder = dir + "/missing";
  kernel.Dump(*image.get(), t1 + 61002 * kDumpMs, "gone", "none");

  // Neither the dump that had no folder nor the one with the missing folder left a file, and the
  // missing folder was not created either.
  EXPECT_EQ(FilesIn(dir), (std::set<std::string>{"00-12-345_tag.png", "00-00-000_tag2.png", "01-01-001_x.png", "log.txt"}));
  std::ifstream log(dir + "/log.txt");
  std::stringstream lines;
  lines << log.rdbuf();
  EXPECT_EQ(lines.str(), "00-12-345_tag.png: first text\n00-00-000_tag2.png: second text\n01-01-001_x.png: third\n");
  EXPECT_GT(std::filesystem::file_size(dir + "/00-12-345_tag.png"), 0u);

  // The sink passes an existing base folder on to its kernel, not a missing one.
  yoska::SmileShutterDumper dumper(false);
  EXPECT_EQ(dumper.baseFolder, ".");
  // A marker value: it must survive the refused folder and be replaced by -1 once an existing one
  // is passed on.
  dumper.kernel.firstTime = 5;
  dumper.SetBaseFolder((dir + "/missing").c_str());
  EXPECT_EQ(dumper.baseFolder, dir + "/missing");
  EXPECT_EQ(dumper.kernel.baseFolder, "");
  EXPECT_EQ(dumper.kernel.firstTime, 5);
  dumper.SetBaseFolder(dir.c_str());
  EXPECT_EQ(dumper.kernel.baseFolder, dir);
  EXPECT_EQ(dumper.kernel.firstTime, -1);

  std::filesystem::remove_all(dir);
}

}  // namespace
