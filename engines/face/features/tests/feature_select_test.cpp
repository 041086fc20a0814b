// The feature extractor's photo loading (JPEG files, the host's callbacks,
// orientation and date) and its work buffers, with posix_memalign and
// operator new failing on demand.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "LogLines.h"
#include "../../tests/TempFolder.h"
#include "FailingAlloc.h"
#include "FailingNew.h"
#include "FakeFaceEmbedEntries.h"
#include "PhotoFiles.h"
#include "face/base/EngineServices.h"
#include "face/base/HostCallbacks.h"
#include "face/features/FeatureSelect.h"

using namespace face;
using photofiles::Colour;

namespace {

// What the fake host saw and answers.
struct Host {
  int sizeCalls = 0;
  int bufferCalls = 0;
  void* context = nullptr;
  uint32_t width = 2;
  uint32_t height = 2;
  int sizeResult = 1;
};
Host g_host;

int Size(const char*, uint32_t* w, uint32_t* h) {
  ++g_host.sizeCalls;
  *w = g_host.width;
  *h = g_host.height;
  return g_host.sizeResult;
}
int Buffer(const char*, unsigned char* buffer, uint32_t, uint32_t h, uint32_t stride) {
  ++g_host.bufferCalls;
  std::memset(buffer, 7, size_t(h) * stride);
  return 1;
}
int SizeEx(void* context, const char* path, uint32_t* w, uint32_t* h) {
  g_host.context = context;
  return Size(path, w, h);
}
int BufferEx(void* context, const char* path, unsigned char* buffer, uint32_t w, uint32_t h, uint32_t stride) {
  g_host.context = context;
  return Buffer(path, buffer, w, h, stride);
}

class FeatureSelectTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    g_host = Host{};
    SetHostImageSizeCallback(&Size);
    SetHostImageBufferCallback(&Buffer);
    SetHostCallbackContext(nullptr);
    SetHostImageSizeCallbackEx(nullptr);
    SetHostImageBufferCallbackEx(nullptr);
    savedDump_ = myConfig.m_nDumpInfo;
    myConfig.m_nDumpInfo = 0;
  }
  void TearDown() override {
    failalloc::FailNone();
    myConfig.m_nDumpInfo = savedDump_;
    SetHostImageSizeCallback(nullptr);
    SetHostImageBufferCallback(nullptr);
    TempFolderTest::TearDown();
  }
  std::string Path(const std::string& name) const { return folder_ + "/" + name; }
  bool Load(const std::string& path, bool callback = false) {
    item_ = FR_PhotoItem{};
    item_.path = path;
    item_.is_callback = callback;
    return extractor_.LoadPhotoAndTime(item_, buffer_, width_, height_);
  }
  // The loaded pixel (x, y) as red, green, blue.
  Colour Pixel(int x, int y) const {
    const unsigned char* p = buffer_.get() + int64_t(y) * PackedBGRStride(width_) + 3 * x;
    return Colour{p[2], p[1], p[0]};
  }

  CFeatureSelect extractor_;
  TqSmartPtr<unsigned char> buffer_;
  FR_PhotoItem item_;
  int width_ = -1;
  int height_ = -1;
  int64_t savedDump_ = 0;
};

#define EXPECT_COLOUR(actual, expected)                                                \
  do {                                                                                 \
    const Colour a_ = (actual), e_ = (expected);                                       \
    EXPECT_NEAR(a_.r, e_.r, 12);                                                       \
    EXPECT_NEAR(a_.g, e_.g, 12);                                                       \
    EXPECT_NEAR(a_.b, e_.b, 12);                                                       \
  } while (0)

TEST_F(FeatureSelectTest, OnlyTheFourJpegSpellingsAreDecodedHere) {
  struct Case {
    const char* name;
    bool decoded;
  };
  const Case cases[] = {{"a.JPG", true}, {"a.jpg", true},    {"b.jpeg", true}, {"b.JPEG", true},
                        {"a.Jpg", false}, {"a.png", false}, {"a", false},     {"dir.jpg/a", false}};
  std::filesystem::create_directory(Path("dir.jpg"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(photofiles::WriteJpeg(Path(c.name), 64, 32, 6));
    g_host = Host{};
    ASSERT_TRUE(Load(Path(c.name)));
    if (c.decoded) {
      EXPECT_EQ(g_host.sizeCalls, 0);
      EXPECT_EQ(item_.orientation, 6);
      EXPECT_EQ(width_, 32);
      EXPECT_EQ(height_, 64);
      EXPECT_EQ(item_.width, 64);
      EXPECT_EQ(item_.height, 32);
    } else {
      EXPECT_EQ(g_host.sizeCalls, 1);
      EXPECT_EQ(g_host.bufferCalls, 1);
      EXPECT_EQ(item_.orientation, 1);
      EXPECT_EQ(width_, 2);
      EXPECT_EQ(height_, 2);
      EXPECT_EQ(buffer_.get()[0], 7);
    }
  }
}

TEST_F(FeatureSelectTest, OrientationTurnsLandscapesUpright) {
  // Stored 64 x 32: red top left, green top right, blue bottom left.
  struct Case {
    int orientation;
    int item;  // the orientation the item keeps
    int width, height;
    Colour topLeft, topRight;
  };
  const Case cases[] = {
      {0, 1, 64, 32, photofiles::kRed, photofiles::kGreen},   // no tag
      {1, 1, 64, 32, photofiles::kRed, photofiles::kGreen},
      {3, 3, 64, 32, photofiles::kRed, photofiles::kGreen},   // kept, not turned
      {6, 6, 32, 64, photofiles::kBlue, photofiles::kRed},    // clockwise
      {8, 8, 32, 64, photofiles::kGreen, photofiles::kWhite}, // counter-clockwise
      {9, 1, 64, 32, photofiles::kRed, photofiles::kGreen},   // out of range
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orientation);
    const std::string path = Path("o" + std::to_string(c.orientation) + ".jpg");
    ASSERT_TRUE(photofiles::WriteJpeg(path, 64, 32, c.orientation));
    ASSERT_TRUE(Load(path));
    EXPECT_EQ(item_.orientation, c.item);
    EXPECT_EQ(width_, c.width);
    EXPECT_EQ(height_, c.height);
    EXPECT_EQ(item_.width, 64);
    EXPECT_EQ(item_.height, 32);
    EXPECT_COLOUR(Pixel(0, 0), c.topLeft);
    EXPECT_COLOUR(Pixel(width_ - 1, 0), c.topRight);
  }
}

TEST_F(FeatureSelectTest, PortraitIgnoresItsOrientationAndSaysSo) {
  const std::string path = Path("p.jpg");
  ASSERT_TRUE(photofiles::WriteJpeg(path, 32, 64, 6, "2014:07:09 10:11:12"));
  myConfig.m_nDumpInfo = 1;
  LogLines log;
  ASSERT_TRUE(Load(path));
  EXPECT_EQ(item_.orientation, 1);
  EXPECT_EQ(width_, 32);
  EXPECT_EQ(height_, 64);
  EXPECT_COLOUR(Pixel(0, 0), photofiles::kRed);
  EXPECT_COLOUR(Pixel(0, 63), photofiles::kBlue);
  auto logged = [&log](const std::string& text) {
    for (const std::string& line : log.lines)
      if (line.find(text) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(logged("EXIF success: 1, orientation: 6, date: 2014:07:09 10:11:12"));
  EXPECT_TRUE(logged("Ignore EXIF orientation for image size (32,64)"));
}

TEST_F(FeatureSelectTest, DebugLinesOnlyWithTheSwitch) {
  const std::string path = Path("p.jpg");
  ASSERT_TRUE(photofiles::WriteJpeg(path, 32, 64, 6));
  LogLines log;
  ASSERT_TRUE(Load(path));
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(FeatureSelectTest, DigitisedDateOrTheFilesDay) {
  struct Case {
    const char* date;
    int32_t code;  // -1: the file's status-change day
  };
  const Case cases[] = {{"2014:07:09 10:11:12", 751416},
                        {"1980:01:01 00:00:00", DayCode(1980, 1, 1)},
                        {"2100:12:31 23:59:59", DayCode(2100, 12, 31)},
                        {"1979:12:31 00:00:00", -1},
                        {"2101:01:01 00:00:00", -1},
                        {"0000:00:00 00:00:00", -1},
                        {"2014:07:09", -1},
                        {"garbage", -1},
                        {"", -1}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date);
    const std::string path = Path("d" + std::to_string(n++) + ".jpg");
    ASSERT_TRUE(photofiles::WriteJpeg(path, 16, 16, 1, c.date));
    const int32_t fileDay = CFeatureSelect::GetFileCreateTime(path.c_str());
    ASSERT_GT(fileDay, DayCode(2000, 1, 1));
    ASSERT_TRUE(Load(path));
    EXPECT_EQ(item_.photo_time, c.code < 0 ? fileDay : c.code);
  }
  EXPECT_EQ(CFeatureSelect::GetFileCreateTime(Path("missing").c_str()), 0);
}

TEST_F(FeatureSelectTest, JpegsTheDecoderCannotReadGoToTheHost) {
  // A four-channel JPEG and one that is no JPEG at all go to the host; one
  // cut short in its scan is loaded with the pixels it has.
  ASSERT_TRUE(photofiles::WriteJpeg(Path("cmyk.jpg"), 32, 32, 6, "", true));
  ASSERT_TRUE(photofiles::WriteJpeg(Path("whole.jpg"), 64, 64));
  std::vector<char> bytes(std::filesystem::file_size(Path("whole.jpg")));
  std::ifstream(Path("whole.jpg"), std::ios::binary).read(bytes.data(), std::streamsize(bytes.size()));
  // Cut two bytes into the scan: the header reads, the pixels do not.
  size_t scan = 0;
  while (scan + 1 < bytes.size() && !(uint8_t(bytes[scan]) == 0xFF && uint8_t(bytes[scan + 1]) == 0xDA)) ++scan;
  ASSERT_LT(scan + 16, bytes.size());
  std::ofstream(Path("cut.jpg"), std::ios::binary).write(bytes.data(), std::streamsize(scan + 2 + 12 + 2));
  std::ofstream(Path("text.jpg")) << "not a picture";
  for (const char* name : {"cmyk.jpg", "text.jpg", "missing.jpg"}) {
    SCOPED_TRACE(name);
    g_host = Host{};
    ASSERT_TRUE(Load(Path(name)));
    EXPECT_EQ(g_host.sizeCalls, 1);
    EXPECT_EQ(item_.orientation, 1);
    EXPECT_EQ(width_, 2);
    EXPECT_EQ(buffer_.get()[0], 7);
  }
  g_host = Host{};
  ASSERT_TRUE(Load(Path("cut.jpg")));
  EXPECT_EQ(g_host.sizeCalls, 0);
  EXPECT_EQ(width_, 64);
  EXPECT_EQ(height_, 64);
  EXPECT_EQ(item_.width, 64);
  EXPECT_EQ(item_.height, 64);
}

TEST_F(FeatureSelectTest, JpegWithoutMemoryFailsWithoutAskingTheHost) {
  const std::string path = Path("a.jpg");
  ASSERT_TRUE(photofiles::WriteJpeg(path, 64, 32));
  failalloc::FailAfter(0);
  EXPECT_FALSE(Load(path));
  EXPECT_TRUE(failalloc::Failed());
  EXPECT_EQ(g_host.sizeCalls, 0);
}

TEST_F(FeatureSelectTest, HostCallbackChoice) {
  int context = 0;
  // The Ex pair with a context, the plain ones unset.
  SetHostImageSizeCallback(nullptr);
  SetHostImageBufferCallback(nullptr);
  SetHostImageSizeCallbackEx(&SizeEx);
  SetHostImageBufferCallbackEx(&BufferEx);
  EXPECT_FALSE(Load("x", true)) << "no context yet";
  SetHostCallbackContext(&context);
  ASSERT_TRUE(Load("x", true));
  EXPECT_EQ(g_host.context, &context);
  EXPECT_EQ(g_host.bufferCalls, 1);
  EXPECT_EQ(buffer_.get()[0], 7);
  // The plain one wins when set.
  g_host = Host{};
  SetHostImageSizeCallback(&Size);
  SetHostImageBufferCallback(&Buffer);
  ASSERT_TRUE(Load("x", true));
  EXPECT_EQ(g_host.context, nullptr);
  // A size but no pixels: a black picture.
  SetHostImageBufferCallback(nullptr);
  SetHostImageBufferCallbackEx(nullptr);
  g_host = Host{};
  g_host.width = 5;
  g_host.height = 3;
  ASSERT_TRUE(Load("x", true));
  EXPECT_EQ(width_, 5);
  EXPECT_EQ(height_, 3);
  EXPECT_EQ(item_.orientation, 1);
  const std::vector<unsigned char> black(size_t(PackedBGRStride(5)) * 3, 0);
  EXPECT_EQ(std::memcmp(buffer_.get(), black.data(), black.size()), 0);
  // Nothing registered.
  SetHostImageSizeCallback(nullptr);
  SetHostImageSizeCallbackEx(nullptr);
  EXPECT_FALSE(Load("x", true));
}

TEST_F(FeatureSelectTest, HostSizesRefusedBeforeAnyMemory) {
  struct Case {
    uint32_t width, height;
    int result;
  };
  const Case cases[] = {{2, 2, 0},          {0, 10, 1},       {10, 0, 1},
                        {70000, 70000, 1},  {0x80000000u, 1, 1}, {1, 0x80000000u, 1},
                        {20000, 20000, 1}};  // 1.2 GB of rows
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    g_host.width = c.width;
    g_host.height = c.height;
    g_host.sizeResult = c.result;
    g_host.bufferCalls = 0;
    failalloc::FailAfter(INT_MAX);
    EXPECT_FALSE(Load("x", true));
    EXPECT_EQ(failalloc::Counted(), 0);
    EXPECT_EQ(g_host.bufferCalls, 0);
    EXPECT_TRUE(extractor_.Faces().empty());
    EXPECT_EQ(item_.width, 0);
  }
}

TEST_F(FeatureSelectTest, TurnWithoutMemoryFails) {
  const std::string path = Path("a.jpg");
  ASSERT_TRUE(photofiles::WriteJpeg(path, 64, 32, 6));
  failalloc::FailAfter(1);  // the decode's buffer, then the turn's
  EXPECT_FALSE(Load(path));
  EXPECT_TRUE(failalloc::Failed());
}

TEST(FeatureSelectResources, BuiltWithItsTables) {
  CFeatureSelect extractor;
  ASSERT_TRUE(extractor.Usable());
  ASSERT_NE(extractor.GaussianTables(), nullptr);
  EXPECT_EQ(extractor.GaussianTables()->GetTableCount(), 6);
  EXPECT_FLOAT_EQ(extractor.GaussianTables()->m_fBaseSigma, 0.65f);
  EXPECT_NE(extractor.BlockStructure().m_Blocks[15].pfWeights, nullptr);
  EXPECT_TRUE(extractor.EmbedReadSwitch());
  EXPECT_TRUE(extractor.EmbedWriteSwitch());
  EXPECT_FALSE(extractor.ReDetectSwitch());
  EXPECT_EQ(extractor.GradientMap().m_nWidth, 0);
  ASSERT_EQ(extractor.AllocateResource(), 1);
  EXPECT_EQ(extractor.GradientMap().m_nWidth, 95);
  EXPECT_EQ(extractor.GradientMap().m_nHeight, 95);
  for (int i = 0; i < 95 * 95 * 2; ++i) ASSERT_EQ(extractor.GradientMap().m_pGradient[i], 0.0f) << i;
  extractor.FreeResource();
  extractor.FreeResource();
  EXPECT_EQ(extractor.GradientMap().m_nWidth, 0);
  EXPECT_EQ(extractor.AllocateResource(), 1);
}

// Each posix_memalign request and each operator new of the allocation
// failing in turn: 0, nothing kept, and a later attempt succeeds. Answers
// how many requests failed.
template <class Arm, class Failed, class Disarm>
int FailEachRequest(CFeatureSelect& extractor, Arm arm, Failed failed, Disarm disarm) {
  int failures = 0;
  for (int n = 0;; ++n) {
    arm(n);
    const int32_t result = extractor.AllocateResource();
    const bool hit = failed();
    disarm();
    if (!hit) {
      EXPECT_EQ(result, 1);
      return failures;
    }
    ++failures;
    EXPECT_EQ(result, 0) << n;
    EXPECT_EQ(extractor.GradientMap().m_nWidth, 0) << n;
    extractor.FreeResource();  // after a failure too
  }
}

TEST(FeatureSelectResources, EveryFailedRequestFreesEverything) {
  CFeatureSelect extractor;
  EXPECT_GE(FailEachRequest(
                extractor, [](int n) { failalloc::FailAfter(n); }, [] { return failalloc::Failed(); },
                [] { failalloc::FailNone(); }),
            5);  // three work buffers and the aligner's two
  extractor.FreeResource();
  EXPECT_GE(FailEachRequest(
                extractor, [](int n) { failnew::FailAfter(n); }, [] { return failnew::Failed(); },
                [] { failnew::FailNone(); }),
            1);  // the gradient map
  extractor.FreeResource();
  EXPECT_EQ(extractor.AllocateResource(), 1);
}

}  // namespace
