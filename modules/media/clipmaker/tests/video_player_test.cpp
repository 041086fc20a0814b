// The clip maker's video player: orientation, capture, transport, zoom.
#include <Python.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>
#include <string>
#include <vector>

#include "platform/ImageRecords.h"
#include "Interpreter.h"
#include "LogLines.h"
#include "platform/media/tests/MediaFixtures.h"
#include "VideoPlayer.h"
#include "platform/Windows.h"
#include "support/PyCallback.h"

namespace {

constexpr float kPi = 3.14159265f;

std::string TempPath(const std::string& name) {
  return std::string(::testing::TempDir()) + "/clip_" + std::to_string(::getpid()) + "_" + name;
}

// Waits, without the interpreter lock, until what the main queue held has
// run.
void Drain() {
  PyAutoUnlock unlocked;
  vxmedia_test::DrainMainQueue();
}

// The owner: events appended to a list.
struct Owner : PyCallback {
  PyObject* events = PyList_New(0);
  Owner() {
    PyObject* make = retouch_module_test::Eval("lambda l: (lambda *a: l.append(a[0]))");
    PyObject* callable = PyObject_CallFunctionObjArgs(make, events, nullptr);
    SetCallback(callable);
    Py_XDECREF(callable);
    Py_XDECREF(make);
  }
  ~Owner() override { Py_XDECREF(events); }
  std::vector<std::string> Events() {
    std::vector<std::string> out;
    for (Py_ssize_t i = 0; i < PyList_Size(events); ++i) out.push_back(PyUnicode_AsUTF8(PyList_GetItem(events, i)));
    return out;
  }
  int Count(const std::string& name) {
    int n = 0;
    for (const auto& e : Events()) n += e == name;
    return n;
  }
  // Waits (without the interpreter lock) until `name` came `count` times;
  // false after 10 s.
  bool WaitFor(const std::string& name, int count) {
    for (int i = 0; i < 10000; ++i) {
      if (Count(name) >= count) return true;
      PyAutoUnlock unlocked;
      vxmedia_test::DrainMainQueue();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
};

class VideoPlayerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const double quarter[4] = {0, 1, -1, 0};
    ASSERT_TRUE(vxmedia_test::WriteGreyVideo(Plain(), 64, 48, 25, 25));
    ASSERT_TRUE(vxmedia_test::WriteGreyVideo(Rotated(), 64, 48, 25, 25, quarter));
    ASSERT_TRUE(vxmedia_test::WriteGreyVideo(Wide(), 144, 108, 25, 5, nullptr, 4, 3));
    ASSERT_TRUE(vxmedia_test::WriteWav(Audio(), 8000, 1, std::vector<int16_t>(8000, 300)));
    FILE* f = std::fopen(Text().c_str(), "w");
    ASSERT_TRUE(f);
    std::fputs("not a video\n", f);
    std::fclose(f);
  }
  static void TearDownTestSuite() {
    for (const std::string& p : {Plain(), Rotated(), Wide(), Audio(), Text()}) std::remove(p.c_str());
  }
  static std::string Plain() { return TempPath("plain.mp4"); }
  static std::string Rotated() { return TempPath("rotated.mp4"); }
  static std::string Wide() { return TempPath("wide.mp4"); }
  static std::string Audio() { return TempPath("audio.wav"); }
  static std::string Text() { return TempPath("text.txt"); }

  void SetUp() override {
    clock = std::make_shared<vxmedia::ManualPlayerClock>();
    vxmedia::SetDefaultPlayerClock(clock);
    player.doinitialize(&owner);
  }
  void TearDown() override {
    player.uninitialize();
    vxmedia::SetDefaultPlayerClock(nullptr);
  }

  std::shared_ptr<vxmedia::ManualPlayerClock> clock;
  Owner owner;
  AVVideoPlayer player;
};

// Reads a written PNG: size and the R G B of pixel (x, y).
struct Png {
  int width = 0, height = 0;
  vximageio::ImageRef image;
  int Red(int x, int y) const {
    return image->pixels[static_cast<size_t>(y) * image->layout.bytesPerRow + static_cast<size_t>(x) * 4];
  }
};
Png ReadPng(const std::string& path) {
  Png out;
  out.image = vximageio::DecodeImageFile(path);
  if (out.image) {
    out.width = out.image->layout.width;
    out.height = out.image->layout.height;
  }
  return out;
}

TEST(VideoPlayerOrientation, PreferredTransforms) {
  struct Case {
    double t[6];
    float angle;
  } cases[] = {{{1, 0, 0, 1, 0, 0}, 0},          {{0, 1, -1, 0, 0, 0}, kPi / 2}, {{-1, 0, 0, -1, 0, 0}, kPi},
               {{0, -1, 1, 0, 0, 0}, 3 * kPi / 2}, {{-1, 0, 0, 1, 0, 0}, 0},       {{1, 0, 0, -1, 0, 0}, 0}};
  for (const Case& c : cases) EXPECT_NEAR(OrientationOfTransform(c.t), c.angle, 1e-6) << c.t[0] << c.t[1];
}

TEST_F(VideoPlayerTest, OpenAndTheStatusEvents) {
  EXPECT_TRUE(player.openfile(Plain().c_str()));
  // The new item's status, its readiness, then the layer's first picture.
  ASSERT_TRUE(owner.WaitFor("WM_CMK_STATUS_READYFORDISPLAY", 1));
  EXPECT_EQ(owner.Events(), (std::vector<std::string>{"WM_CMK_STATUS_UNKNOWN", "WM_CMK_STATUS_READYTOPLAY",
                                                      "WM_CMK_STATUS_READYFORDISPLAY"}));
  ASSERT_TRUE(player.playerLayer());
  EXPECT_FALSE(player.playerLayer()->Hidden());
  EXPECT_TRUE(player.playerLayer()->ReadyForDisplay());
  EXPECT_EQ(player.playerLayer()->videoGravity, "AVLayerVideoGravityResize");
  // A second video: the same three again, readiness once more.
  EXPECT_TRUE(player.openfile(Rotated().c_str()));
  ASSERT_TRUE(owner.WaitFor("WM_CMK_STATUS_READYFORDISPLAY", 2));
  EXPECT_EQ(owner.Count("WM_CMK_STATUS_UNKNOWN"), 2);
  EXPECT_EQ(owner.Count("WM_CMK_STATUS_READYTOPLAY"), 2);
  // Audio only: an item (it can play) but NO; a text file keeps the item.
  EXPECT_FALSE(player.openfile(Audio().c_str()));
  ASSERT_TRUE(player.currentAsset());
  EXPECT_EQ(player.currentAsset()->Path(), Audio());
  EXPECT_FALSE(player.openfile(Text().c_str()));
  EXPECT_EQ(player.currentAsset()->Path(), Audio());
  EXPECT_FALSE(player.openfile(TempPath("missing.mp4").c_str()));
  EXPECT_FALSE(player.openfile(nullptr));
}

// A key that fails to load: its error is logged and presented (here the
// panels' scripted answers take it, with no window to be modal for), and
// no item is made; headless the alert is not shown and the log says why.
TEST_F(VideoPlayerTest, AFailedKeyLoadPresentsItsError) {
  const std::string script = TempPath("alerts");
  std::ofstream(script) << "ok\n";
  setenv("VX_PANEL_SCRIPT", script.c_str(), 1);
  {
    LogLines log;
    EXPECT_FALSE(player.openfile(Text().c_str()));
    EXPECT_EQ(log.Count(">>> -[AVVideoPlayer stopLoadingAnimationAndHandleError:]: error=The file could not be opened."),
              1);
  }
  unsetenv("VX_PANEL_SCRIPT");
  std::ifstream in(script + ".log");
  const std::string logged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(logged, "{\"panel\": \"error\", \"message\": \"The file could not be opened.\", \"window\": 0}\n");
  EXPECT_FALSE(player.currentAsset());
  std::remove(script.c_str());
  std::remove((script + ".log").c_str());

  LogLines log;
  EXPECT_FALSE(player.openfile(Text().c_str()));
  EXPECT_EQ(log.Count("no panel provider"), 1);
  // No error: nothing logged, nothing presented.
  player.stopLoadingAnimationAndHandleError(nullptr);
  EXPECT_EQ(log.Count("stopLoadingAnimationAndHandleError"), 1);
  EXPECT_EQ(log.Count("no panel provider"), 1);
}

TEST_F(VideoPlayerTest, CapturesAreUprightAndAtPresentationSize) {
  struct Case {
    std::string file;
    bool byOutput;
    int width, height;
  } cases[] = {{Plain(), true, 64, 48},   {Rotated(), true, 48, 64}, {Wide(), true, 192, 108},
               {Rotated(), false, 48, 64}, {Plain(), false, 64, 48}};
  int n = 0;
  for (const Case& c : cases) {
    ASSERT_TRUE(player.openfile(c.file.c_str()));
    player.seekto(c.file == Wide() ? 0.08 : 0.4);
    const std::string png = TempPath("cap" + std::to_string(n++) + ".png");
    EXPECT_TRUE(c.byOutput ? player.captureframebyvideooutput(png.c_str()) : player.captureframebyseek(png.c_str()));
    Png got = ReadPng(png);
    EXPECT_EQ(got.width, c.width) << c.file << c.byOutput;
    EXPECT_EQ(got.height, c.height) << c.file << c.byOutput;
    if (got.image && c.file != Wide()) {
      // The exact frame 10 from the output; the key frame 0 from the
      // generator (default tolerance).
      EXPECT_NEAR(got.Red(got.width / 2, got.height / 2), c.byOutput ? 100 : 0, 2);
    }
    std::remove(png.c_str());
  }
}

TEST_F(VideoPlayerTest, RotationTurnsTheTopRowToTheRightColumn) {
  // A frame with a bright top row: written through the capture's own
  // rotation from an image the test makes.
  std::vector<uint8_t> px(64 * 48 * 4, 0);
  for (int x = 0; x < 64; ++x) px[x * 4] = px[x * 4 + 1] = px[x * 4 + 2] = 255;
  vximageio::PixelLayout layout{64, 48, 8, 32, 256, vximageio::kAlphaNoneSkipFirst | vximageio::kByteOrder32Little};
  auto image = vximageio::CreateImage(layout, px.data());
  ASSERT_TRUE(image);
  struct Case {
    float angle;
    int width, height, brightX, brightY, darkX, darkY;
  } cases[] = {{kPi / 2, 48, 64, 47, 32, 0, 32},
               {kPi, 64, 48, 32, 47, 32, 0},
               {3 * kPi / 2, 48, 64, 0, 32, 47, 32},
               {0, 64, 48, 32, 0, 32, 47}};
  for (const Case& c : cases) {
    const std::string png = TempPath("rot.png");
    player.saveimage(image, png.c_str(), c.angle);
    Png got = ReadPng(png);
    ASSERT_TRUE(got.image) << c.angle;
    EXPECT_EQ(got.width, c.width);
    EXPECT_EQ(got.height, c.height);
    EXPECT_GT(got.Red(c.brightX, c.brightY), 200) << c.angle;
    EXPECT_LT(got.Red(c.darkX, c.darkY), 50) << c.angle;
    std::remove(png.c_str());
  }
}

TEST_F(VideoPlayerTest, UnwritablePathStillAnswersYesFromTheOutput) {
  ASSERT_TRUE(player.openfile(Plain().c_str()));
  const std::string png = TempPath("no/such/folder/x.png");
  EXPECT_TRUE(player.captureframebyvideooutput(png.c_str()));
  EXPECT_EQ(::access(png.c_str(), F_OK), -1);
}

TEST_F(VideoPlayerTest, CaptureWithoutVideo) {
  EXPECT_FALSE(player.captureframebyvideooutput(TempPath("n.png").c_str()));
  EXPECT_FALSE(player.captureframebyseek(TempPath("n.png").c_str()));
  ASSERT_FALSE(player.openfile(Audio().c_str()));
  EXPECT_FALSE(player.captureframebyvideooutput(TempPath("n.png").c_str()));
  EXPECT_FALSE(player.captureframebyseek(TempPath("n.png").c_str()));
}

TEST_F(VideoPlayerTest, Transport) {
  ASSERT_TRUE(player.openfile(Plain().c_str()));
  player.fastforward(1.0f);
  clock->Advance(0.3);
  EXPECT_NEAR(player.currentTime(), 0.3, 1e-6);
  player.rewind();
  EXPECT_FLOAT_EQ(player.rate(), -2.0f);
  player.rewind();
  EXPECT_FLOAT_EQ(player.rate(), -4.0f);
  player.rewind();
  EXPECT_FLOAT_EQ(player.rate(), -6.0f);
  player.fastforward(0.0f);
  player.seekto(0.0);
  player.stepforward();
  EXPECT_NEAR(player.currentTime(), 0.04, 1e-6);
  player.stepforward();
  player.stepbackward();
  EXPECT_NEAR(player.currentTime(), 0.04, 1e-6);
  // One completion per seek, an overtaken one as well (three seeks here).
  player.seekto(0.5);
  player.seekto(0.7);
  EXPECT_NEAR(player.currentTime(), 0.7, 1e-6);
  ASSERT_TRUE(owner.WaitFor("WM_CMK_SEEK_COMPLETED", 3));
  EXPECT_EQ(owner.Count("WM_CMK_SEEK_COMPLETED"), 3);
  EXPECT_NEAR(player.currentTime(), 0.7, 1e-6);
  // The end: one PLAY_COMPLETE, paused at the duration.
  player.fastforward(1.0f);
  clock->Advance(1.0);
  Drain();
  EXPECT_EQ(owner.Count("WM_CMK_PLAY_COMPLETE"), 1);
  EXPECT_FLOAT_EQ(player.rate(), 0.0f);
  EXPECT_NEAR(player.currentTime(), 1.0, 1e-6);
  // An end notification of another item: nothing.
  int other = 0;
  player.playerItemDidReachEnd(&other);
  EXPECT_EQ(owner.Count("WM_CMK_PLAY_COMPLETE"), 1);
}

// The player's lines reach the system log's sink (where a test can read
// them), a text longer than a line buffer whole.
TEST_F(VideoPlayerTest, LogLinesGoThroughTheSystemLog) {
  LogLines log;
  player.addplayerlayer();  // no file opened: no player layer yet
  player.fastforward(0.5f);
  const std::string error(3000, 'e');
  player.stopLoadingAnimationAndHandleError(error.c_str());
  EXPECT_EQ(log.Count("[ERROR] -[AVVideoPlayer addplayerlayer]: playerLayer is NOT ready"), 1);
  EXPECT_EQ(log.Count("-[AVVideoPlayer fastforward:]: 0.500000"), 1);
  EXPECT_EQ(log.Count(">>> -[AVVideoPlayer stopLoadingAnimationAndHandleError:]: error=" + error), 1);
}

TEST_F(VideoPlayerTest, ZoomMatrixAndLayerFit) {
  // The host view set before and after the first video: either way the
  // layer ends as the view's top sublayer at the view's bounds.
  struct Case {
    bool viewFirst;
  } cases[] = {{true}, {false}};
  for (const Case& c : cases) {
    AVVideoPlayer fresh;
    fresh.doinitialize(&owner);
    vxwin::View view(vxwin::Rect{10, 20, 320, 180});
    view.SetWantsLayer(true);
    view.GetLayer()->AddSublayer(std::make_shared<vxwin::Layer>());  // something below
    if (c.viewFirst) fresh.setvideoview(&view);
    ASSERT_TRUE(fresh.openfile(Plain().c_str()));
    if (!c.viewFirst) fresh.setvideoview(&view);
    ASSERT_TRUE(fresh.playerLayer());
    ASSERT_EQ(view.GetLayer()->Sublayers().size(), 2u) << c.viewFirst;
    EXPECT_EQ(view.GetLayer()->Sublayers().back(), fresh.playerLayer()) << c.viewFirst;
    EXPECT_EQ(fresh.playerLayer()->Frame(), (vxwin::Rect{0, 0, 320, 180})) << c.viewFirst;
    // The same view, resized: the layer is refitted.
    view.SetFrame(vxwin::Rect{0, 0, 640, 360});
    fresh.setvideoview(&view);
    EXPECT_EQ(fresh.playerLayer()->Frame(), (vxwin::Rect{0, 0, 640, 360}));
    fresh.uninitialize();
  }
  ASSERT_TRUE(player.openfile(Plain().c_str()));
  ASSERT_TRUE(player.playerLayer());
  const double v[5] = {10, 20, 2, 3, 9};
  player.setupmatrix(v);
  const double* m = player.playerLayer()->Transform();
  const double want[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 20, 60, 0, 1};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(m[i], want[i]) << i;
  player.resetmatrix();
  for (int i = 0; i < 16; ++i) EXPECT_EQ(m[i], i % 5 == 0 ? 1 : 0) << i;
  // The player answers the null action: frame, transform and visibility
  // changes take effect without animation.
  EXPECT_EQ(player.playerLayer()->Delegate(), &player);
  EXPECT_EQ(player.playerLayer()->ImplicitAnimations(), 0);
}

TEST_F(VideoPlayerTest, NoEventAfterUninitialize) {
  // Seek completions and the end event waiting for the interpreter lock
  // this thread holds (status events may have come while the open gave it
  // up): none is delivered after.
  ASSERT_TRUE(player.openfile(Plain().c_str()));
  player.seekto(0.5);
  player.seekto(0.7);
  player.fastforward(1.0f);
  clock->Advance(2.0);  // the end
  const std::vector<std::string> before = owner.Events();
  player.uninitialize();
  Drain();
  EXPECT_EQ(owner.Events(), before);
  EXPECT_EQ(owner.Count("WM_CMK_SEEK_COMPLETED"), 0);
  EXPECT_EQ(owner.Count("WM_CMK_PLAY_COMPLETE"), 0);
}

}  // namespace
