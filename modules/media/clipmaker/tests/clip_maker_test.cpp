// The clip maker object natively: view and overlay geometry, zoom, the
// capture path by AppKit version, menus, slots by position; the view on an
// Xvfb display of the test's own: the X window shows the frame at the
// current time stretched to the view, with the overlay rectangle, stands
// and sizes as the view and is unmapped while the view is hidden.
#include <Python.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <string>
#include <vector>

#include "ClipMaker.h"
#include "platform/ImageRecords.h"
#include "platform/MainQueue.h"
#include "platform/MediaFrames.h"
#include "platform/media/tests/MediaFixtures.h"
#include "platform/Screen.h"
#include "platform/Windows.h"
#include "TestHarness.h"
#include "VideoPlayer.h"
#include "XCapture.h"

namespace {

std::string ObjectTempPath(const std::string& name) {
  return std::string(::testing::TempDir()) + "/clipobj_" + std::to_string(::getpid()) + "_" + name;
}

// Event names the object sends, held by a list the callable appends to.
struct Events {
  PyObject* list = PyList_New(0);
  PyObject* callable = nullptr;
  Events() {
    PyObject* append = PyObject_GetAttrString(list, "append");
    callable = append;
  }
  ~Events() {
    Py_XDECREF(callable);
    Py_XDECREF(list);
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (Py_ssize_t i = 0; i < PyList_Size(list); ++i) out.push_back(PyUnicode_AsUTF8(PyList_GetItem(list, i)));
    return out;
  }
};

// Waits (10 s at most) until the opened item is ready to play.
bool WaitUntilReady(PyClipMaker& maker) {
  for (int i = 0; i < 10000; ++i) {
    if (maker.GetDuration() > 0) return true;
    PyAutoUnlock unlocked;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

class ClipMakerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock = std::make_shared<vxmedia::ManualPlayerClock>();
    vxmedia::SetDefaultPlayerClock(clock);
    maker = std::make_unique<PyClipMaker>();
  }
  void TearDown() override {
    maker.reset();
    vxmedia::SetDefaultPlayerClock(nullptr);
  }
  // A one-second grey clip at `clip`, opened and ready; its events go to
  // `events`.
  void OpenReadyClip(const std::string& clip, const Events& events) {
    ASSERT_TRUE(vxmedia_test::WriteGreyVideo(clip, 64, 48, 25, 25));
    std::wstring wide(clip.begin(), clip.end());
    maker->SetCallback(events.callable);
    ASSERT_TRUE(maker->OpenFile(&wide[0], false, false, 0));
    ASSERT_TRUE(WaitUntilReady(*maker));
  }
  std::shared_ptr<vxmedia::ManualPlayerClock> clock;
  std::unique_ptr<PyClipMaker> maker;
};

TEST_F(ClipMakerTest, ViewOverlayAndZoomGeometry) {
  EXPECT_FALSE(maker->ShowVideo(true));
  maker->drawShapeRect(1, 2, 3, 4);  // no overlay: nothing
  vxwin::Window window(vxwin::Rect{0, 0, 800, 600});
  ASSERT_TRUE(maker->SetVideoWnd(&window, 10, 20, 330, 200));
  const vxwin::View* view = maker->videoView();
  ASSERT_TRUE(view);
  EXPECT_EQ(view->Frame(), (vxwin::Rect{10, 400, 320, 180}));
  EXPECT_EQ(view->Superview(), window.ContentView().get());
  ASSERT_TRUE(view->GetLayer());
  EXPECT_EQ(view->GetLayer()->backgroundColor, vxwin::LayerColor::Black);
  const vxwin::ShapeLayer* overlay = maker->shapeLayer();
  ASSERT_TRUE(overlay);
  EXPECT_EQ(view->GetLayer()->Sublayers().back().get(), overlay);
  EXPECT_EQ(overlay->Frame(), (vxwin::Rect{0, 0, 320, 180}));
  EXPECT_EQ(overlay->lineWidth, 2.0);
  EXPECT_EQ(overlay->strokeColor, vxwin::LayerColor::White);
  EXPECT_EQ(overlay->fillColor, vxwin::LayerColor::None);
  EXPECT_EQ(overlay->edgeAntialiasingMask, 0);
  EXPECT_EQ(overlay->magnificationFilter, "nearest");
  maker->drawShapeRect(10, 20, 100, 50);
  ASSERT_EQ(overlay->path.size(), 1u);
  EXPECT_EQ(overlay->path[0], (vxwin::Rect{10, 110, 100, 50}));
  EXPECT_EQ(overlay->NeedsDisplayCount(), 1);
  maker->showShapeLayer(false);
  EXPECT_TRUE(overlay->Hidden());

  // Edges at the ends of the 32-bit range: the extents exceed it and are
  // kept whole.
  vxwin::Window farWindow(vxwin::Rect{0, 0, 800, 600});
  PyClipMaker far;
  ASSERT_TRUE(far.SetVideoWnd(&farWindow, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX));
  EXPECT_EQ(far.videoView()->Frame(), (vxwin::Rect{-2147483648.0, -2147483047.0, 4294967295.0, 4294967295.0}));

  // A video: its layer joins the view; the next call's overlay lies above it.
  const std::string clip = ObjectTempPath("plain.mp4");
  ASSERT_TRUE(vxmedia_test::WriteGreyVideo(clip, 64, 48, 25, 25));
  std::wstring wide(clip.begin(), clip.end());
  ASSERT_TRUE(maker->OpenFile(&wide[0], false, false, 0));
  const auto& subs = view->GetLayer()->Sublayers();
  ASSERT_EQ(subs.size(), 2u);
  EXPECT_EQ(subs.back(), maker->player()->playerLayer());
  const std::shared_ptr<vxwin::Layer> firstOverlay = subs[0];
  vxwin::Window other(vxwin::Rect{0, 0, 640, 400});
  ASSERT_TRUE(maker->SetVideoWnd(&other, 0, 0, 640, 360));
  EXPECT_EQ(maker->videoView(), view);  // the first call's view, in its window
  EXPECT_EQ(view->Superview(), window.ContentView().get());
  EXPECT_EQ(view->Frame(), (vxwin::Rect{0, 40, 640, 360}));
  ASSERT_EQ(subs.size(), 2u);
  EXPECT_EQ(subs[0], maker->player()->playerLayer());
  EXPECT_EQ(subs[1].get(), maker->shapeLayer());
  EXPECT_NE(subs[1], firstOverlay);  // made again
  EXPECT_EQ(maker->player()->playerLayer()->Frame(), (vxwin::Rect{0, 0, 640, 360}));

  const double* m = maker->player()->playerLayer()->Transform();
  ASSERT_TRUE(maker->SetPreviewRect(0.5f, 0.5f, 1, 1));
  EXPECT_EQ(m[0], 2);
  EXPECT_EQ(m[5], 2);
  EXPECT_EQ(m[12], -320);
  EXPECT_EQ(m[13], 180);
  ASSERT_TRUE(maker->SetPreviewRect(0, 0, 1, 1));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(m[i], i % 5 == 0 ? 1 : 0) << i;
  // No width: nothing changes, false.
  ASSERT_TRUE(maker->SetPreviewRect(0.5f, 0.5f, 1, 1));
  EXPECT_FALSE(maker->SetPreviewRect(0.5f, 0, 0.5f, 1));
  EXPECT_EQ(m[0], 2);
  // A new frame resets the zoom and refits; the same frame keeps the zoom.
  ASSERT_TRUE(maker->SetPreviewRect(0.5f, 0.5f, 1, 1));
  ASSERT_TRUE(maker->SetVideoWnd(&other, 0, 0, 640, 360));
  EXPECT_EQ(m[0], 2);
  ASSERT_TRUE(maker->SetVideoWnd(&other, 0, 0, 320, 180));
  EXPECT_EQ(m[0], 1);
  EXPECT_EQ(maker->player()->playerLayer()->Frame(), (vxwin::Rect{0, 0, 320, 180}));
  EXPECT_TRUE(maker->ShowVideo(false));
  EXPECT_TRUE(view->Hidden());
  // Destruction takes the view out of its window.
  maker.reset();
  EXPECT_TRUE(window.ContentView()->Subviews().empty());
  std::remove(clip.c_str());
}

TEST_F(ClipMakerTest, WindowReferences) {
  // No window, a window without a content view, and a reference that is
  // not a window: H = 0 for each.
  vxwin::Window bare;
  int notAWindow = 0;
  struct Case {
    void* window;
  } cases[] = {{nullptr}, {&bare}, {&notAWindow}};
  for (const Case& c : cases) {
    PyClipMaker m;
    ASSERT_TRUE(m.SetVideoWnd(c.window, 10, 20, 330, 200));
    EXPECT_EQ(m.videoView()->Frame(), (vxwin::Rect{10, -200, 320, 180}));
  }
}

TEST_F(ClipMakerTest, WindowNotificationsRedrawTheView) {
  Events events;
  maker->SetCallback(events.callable);
  vxwin::Window window(vxwin::Rect{0, 0, 800, 600});
  window.BecomeMain();  // no view yet: the event all the same
  EXPECT_EQ(events.Names(), (std::vector<std::string>{"WM_CMK_STATUS_BECOMEMAIN"}));
  ASSERT_TRUE(maker->SetVideoWnd(&window, 0, 0, 100, 100));
  ASSERT_TRUE(maker->ShowVideo(false));
  window.Deminiaturize();
  EXPECT_FALSE(maker->videoView()->Hidden());
  EXPECT_EQ(maker->videoView()->NeedsDisplayCount(), 1);
  window.BecomeMain();
  EXPECT_EQ(maker->videoView()->NeedsDisplayCount(), 2);
  EXPECT_EQ(events.Names().size(), 2u);
  // Uninitialize ends the window observations only.
  EXPECT_TRUE(maker->Uninitialize());
  window.BecomeMain();
  window.Deminiaturize();
  EXPECT_EQ(events.Names().size(), 2u);
  EXPECT_EQ(maker->videoView()->NeedsDisplayCount(), 2);
  EXPECT_TRUE(maker->ShowVideo(true));
}

TEST_F(ClipMakerTest, SnapshotBelowTheVideoOutputVersionUsesTheGenerator) {
  const std::string clip = ObjectTempPath("snap.mp4"), png = ObjectTempPath("snap.png");
  ASSERT_TRUE(vxmedia_test::WriteGreyVideo(clip, 64, 48, 25, 25));
  std::wstring wide(clip.begin(), clip.end()), out(png.begin(), png.end());
  ASSERT_TRUE(maker->OpenFile(&wide[0], false, false, 0));
  ASSERT_TRUE(maker->Seek(4000000, false));
  struct Case {
    double version;
    int level;  // the output's exact frame 10, or the generator's key frame 0
  } cases[] = {{1187, 100}, {1186.9, 0}};
  for (const Case& c : cases) {
    vxwin::SetAppKitVersionNumberForTesting(c.version);
    ASSERT_TRUE(maker->Snapshot(&out[0]));
    auto image = vximageio::DecodeImageFile(png);
    ASSERT_TRUE(image);
    EXPECT_NEAR(image->pixels[(24 * 64 + 32) * 4], c.level, 2) << c.version;
    std::remove(png.c_str());
  }
  vxwin::SetAppKitVersionNumberForTesting(1187);
  std::remove(clip.c_str());
}

TEST_F(ClipMakerTest, VideoInfoOfARotated30FpsClip) {
  const std::string clip = ObjectTempPath("rot30.mp4");
  const double quarter[4] = {0, 1, -1, 0};
  ASSERT_TRUE(vxmedia_test::WriteGreyVideo(clip, 64, 48, 30, 30, quarter));
  std::wstring wide(clip.begin(), clip.end());
  ASSERT_TRUE(maker->OpenFile(&wide[0], false, false, 0));
  ASSERT_TRUE(WaitUntilReady(*maker));  // the duration comes with readiness
  PyObject* info = maker->GetVideoInfo(nullptr);
  ASSERT_TRUE(info && PyTuple_Check(info));
  ASSERT_EQ(PyTuple_Size(info), 13);
  auto at = [info](int i) { return PyFloat_AsDouble(PyTuple_GetItem(info, i)); };
  for (int i : {0, 2, 5}) EXPECT_EQ(at(i), 64) << i;  // presentation size, not rotated
  for (int i : {1, 3, 6}) EXPECT_EQ(at(i), 48) << i;
  EXPECT_NEAR(at(4), 10000000, 1);
  EXPECT_NEAR(at(7), 30, 1e-4);
  EXPECT_NEAR(at(8), 30, 1e-4);
  EXPECT_EQ(PyLong_AsLong(PyTuple_GetItem(info, 9)), 1);
  EXPECT_EQ(PyLong_AsLong(PyTuple_GetItem(info, 12)), 0);
  Py_DECREF(info);
  std::remove(clip.c_str());
}

// The MARK events among what came.
std::vector<std::string> Marks(const Events& events) {
  std::vector<std::string> out;
  for (const std::string& e : events.Names())
    if (e.rfind("WM_CMK_STATUS_MARK", 0) == 0) out.push_back(e.substr(18));
  return out;
}

void DrainQueue() {
  PyAutoUnlock unlocked;
  vxmedia_test::DrainMainQueue();
}

TEST_F(ClipMakerTest, MarksAreCheckedEveryThirdOfASecondAndAtJumps) {
  const std::string clip = ObjectTempPath("marks.mp4");
  Events events;
  ASSERT_NO_FATAL_FAILURE(OpenReadyClip(clip, events));
  ASSERT_TRUE(maker->SetMarkPos(2000000, 6000000));
  // Play from 0 (a check at the rate change), 0.1 s at a time: checks at
  // 0.4 (past 1/3), 0.7 (past 2/3) and at the end (1.0, the rate change).
  ASSERT_TRUE(maker->Play());
  std::vector<std::vector<std::string>> seen;
  for (int i = 0; i < 10; ++i) {
    DrainQueue();
    seen.push_back(Marks(events));
    clock->Advance(0.1);
  }
  DrainQueue();
  seen.push_back(Marks(events));
  using V = std::vector<std::string>;
  EXPECT_EQ(seen[3], (V{"BEGIN"}));  // nothing at 0.1 - 0.3
  EXPECT_EQ(seen[6], (V{"BEGIN"}));  // 0.4 lies between the marks
  EXPECT_EQ(seen[7], (V{"BEGIN", "END"}));
  EXPECT_EQ(seen[10], (V{"BEGIN", "END", "END"}));
  // A jump back before the begin mark.
  ASSERT_TRUE(maker->Seek(1000000, false));
  DrainQueue();
  EXPECT_EQ(Marks(events), (V{"BEGIN", "END", "END", "BEGIN"}));
  // Both marks met in one check; a negative mark sends nothing.
  ASSERT_TRUE(maker->SetMarkPos(5000000, 3000000));
  ASSERT_TRUE(maker->Seek(4000000, false));
  DrainQueue();
  EXPECT_EQ(Marks(events), (V{"BEGIN", "END", "END", "BEGIN", "END", "BEGIN"}));
  ASSERT_TRUE(maker->SetMarkPos(-1, -10000000));
  ASSERT_TRUE(maker->Seek(0, false));
  DrainQueue();
  EXPECT_EQ(Marks(events).size(), 6u);
  std::remove(clip.c_str());
}

TEST_F(ClipMakerTest, DestructionDropsAQueuedCheck) {
  const std::string clip = ObjectTempPath("gone.mp4");
  Events events;
  ASSERT_NO_FATAL_FAILURE(OpenReadyClip(clip, events));
  ASSERT_TRUE(maker->SetMarkPos(1000000, 0));
  DrainQueue();
  // Checks queued behind a task that holds the queue, then the object goes.
  std::promise<void> hold;
  std::shared_future<void> held = hold.get_future().share();
  vxmedia::MainQueue::Get().Post([held] { held.wait(); });
  ASSERT_TRUE(maker->Seek(0, false));
  ASSERT_TRUE(maker->Play());
  clock->Advance(0.5);
  maker.reset();
  hold.set_value();
  DrainQueue();
  // (The seek's completion may come while the object waits for it.)
  EXPECT_EQ(Marks(events), std::vector<std::string>());
  std::remove(clip.c_str());
}

// Calls the function in slot `index` of the object's table of virtual
// functions, as code compiled against the interface reaches it.
template <typename R, typename... A>
R CallSlot(IPyClipMaker* object, int index, A... args) {
  void** table = *reinterpret_cast<void***>(object);
  R (*fn)(IPyClipMaker*, A...);
  std::memcpy(&fn, &table[index], sizeof fn);
  return fn(object, args...);
}

TEST_F(ClipMakerTest, SlotsByPosition) {
  // Slots 1-25 at table positions 0-24, the destructor's two at 25 and 26,
  // then 27-31.
  const std::string clip = ObjectTempPath("slots.mp4"), shot = ObjectTempPath("slots.png"),
                    thumb = ObjectTempPath("slots_t.png");
  ASSERT_TRUE(vxmedia_test::WriteGreyVideo(clip, 64, 48, 25, 25));
  std::wstring wclip(clip.begin(), clip.end()), wshot(shot.begin(), shot.end()), wthumb(thumb.begin(), thumb.end());
  wchar_t text[] = L"";
  IPyClipMaker* o = maker.get();
  Events events;
  vxwin::Window window(vxwin::Rect{0, 0, 800, 600});
  EXPECT_TRUE((CallSlot<bool, bool>(o, 0, true)));
  CallSlot<void, PyObject*>(o, 2, events.callable);
  EXPECT_TRUE((CallSlot<bool, void*, int, int, int, int>(o, 3, &window, 10, 20, 330, 200)));
  EXPECT_EQ(maker->videoView()->Frame(), (vxwin::Rect{10, 400, 320, 180}));
  EXPECT_TRUE((CallSlot<bool, wchar_t*, bool, bool, int>(o, 7, &wclip[0], false, false, 0)));
  ASSERT_TRUE(WaitUntilReady(*maker));
  EXPECT_EQ(CallSlot<double>(o, 20), 10000000);
  EXPECT_TRUE((CallSlot<bool, float, float, float, float, float>(o, 4, 10.0f, 20.0f, 2.0f, 3.0f, 9.0f)));
  EXPECT_EQ(maker->player()->playerLayer()->Transform()[12], 20);
  EXPECT_TRUE((CallSlot<bool, float, float, float, float>(o, 5, 0.0f, 0.0f, 1.0f, 1.0f)));
  EXPECT_EQ(maker->player()->playerLayer()->Transform()[12], 0);
  EXPECT_TRUE((CallSlot<bool, bool>(o, 6, false)));
  EXPECT_TRUE(maker->videoView()->Hidden());
  EXPECT_TRUE(CallSlot<bool>(o, 8));
  EXPECT_EQ(maker->player()->rate(), 1.0f);
  EXPECT_TRUE((CallSlot<bool, float>(o, 12, 2.0f)));
  EXPECT_EQ(maker->player()->rate(), 2.0f);
  EXPECT_TRUE(CallSlot<bool>(o, 9));
  EXPECT_EQ(maker->player()->rate(), 0.0f);
  EXPECT_TRUE((CallSlot<bool, double, bool>(o, 11, 4000000.0, false)));
  EXPECT_NEAR(CallSlot<double>(o, 19), 4000000, 1);
  EXPECT_TRUE(CallSlot<bool>(o, 13));
  EXPECT_NEAR(CallSlot<double>(o, 19), 4400000, 1);
  EXPECT_TRUE(CallSlot<bool>(o, 14));
  EXPECT_NEAR(CallSlot<double>(o, 19), 4000000, 1);
  EXPECT_TRUE((CallSlot<bool, wchar_t*>(o, 16, &wshot[0])));
  EXPECT_EQ(::access(shot.c_str(), F_OK), 0);
  EXPECT_TRUE((CallSlot<bool, double, double>(o, 17, 2000000.0, 6000000.0)));
  EXPECT_TRUE(CallSlot<bool>(o, 10));  // Stop: to the begin mark
  EXPECT_NEAR(CallSlot<double>(o, 19), 2000000, 1);
  EXPECT_FALSE((CallSlot<bool, float, float, float, bool>(o, 15, 0.0f, 0.0f, 0.0f, false)));
  EXPECT_TRUE((CallSlot<bool, bool, int>(o, 18, true, 0)));
  EXPECT_TRUE((CallSlot<bool, const wchar_t*, const wchar_t*>(o, 22, L"a", L"b")));
  EXPECT_TRUE((CallSlot<bool, const wchar_t*>(o, 23, L"a")));
  PyObject* info = CallSlot<PyObject*, wchar_t*>(o, 21, text);
  ASSERT_TRUE(info && PyTuple_Check(info));
  EXPECT_EQ(PyTuple_Size(info), 13);
  EXPECT_EQ(PyFloat_AsDouble(PyTuple_GetItem(info, 0)), 64);
  Py_DECREF(info);
  EXPECT_TRUE((CallSlot<bool, wchar_t*, double, wchar_t*>(o, 24, &wclip[0], 0.0, &wthumb[0])));
  EXPECT_EQ(::access(thumb.c_str(), F_OK), 0);
  CallSlot<void, float>(o, 28, 0.25f);
  EXPECT_EQ(CallSlot<float>(o, 27), 0.25f);
  CallSlot<void, bool>(o, 29, true);
  CallSlot<void, bool>(o, 30, false);
  EXPECT_TRUE(maker->shapeLayer()->Hidden());
  CallSlot<void, float, float, float, float>(o, 31, 10.0f, 20.0f, 100.0f, 50.0f);
  ASSERT_EQ(maker->shapeLayer()->path.size(), 1u);
  EXPECT_EQ(maker->shapeLayer()->path[0], (vxwin::Rect{10, 110, 100, 50}));
  EXPECT_TRUE(CallSlot<bool>(o, 1));
  // The deleting destructor of another object.
  CallSlot<void>(new PyClipMaker(), 26);
  for (const std::string& p : {clip, shot, thumb}) std::remove(p.c_str());
}

// Polls `done` every 10 ms, with the interpreter lock given up, for 10 s
// times the run's patience (vxtest::Patience).
bool InTime(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + vxtest::Patience(std::chrono::seconds(10));
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    PyAutoUnlock unlocked;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

TEST_F(ClipMakerTest, WithoutADisplayNothingIsShownAndNoFrameTaken) {
  unsetenv("DISPLAY");
  const std::string clip = ObjectTempPath("nodisplay.mp4");
  Events events;
  OpenReadyClip(clip, events);
  ASSERT_TRUE(maker->SetVideoWnd(nullptr, 0, 0, 64, 48));
  EXPECT_EQ(maker->screenWindow(), nullptr);
  ASSERT_TRUE(maker->Seek(4000000, false));
  {
    PyAutoUnlock unlocked;
    vxmedia_test::DrainMainQueue();
  }
  EXPECT_EQ(maker->player()->playerLayer()->Contents(), nullptr);
  std::remove(clip.c_str());
}

// The view on a display of the test's own (the window is opened when the
// view is made).
class ClipViewTest : public ClipMakerTest {
 protected:
  void SetUp() override {
    server = vxtest::StartXvfb("320x240x24");
    if (server.display.empty()) GTEST_SKIP() << "Xvfb did not start";
    setenv("DISPLAY", server.display.c_str(), 1);
    x = std::make_unique<vxclip_test::XCapture>();
    ASSERT_TRUE(x->Opened());
    ClipMakerTest::SetUp();
  }
  void TearDown() override {
    ClipMakerTest::TearDown();
    x.reset();
    unsetenv("DISPLAY");
    vxtest::StopXvfb(server);
  }

  vxtest::XvfbServer server;
  std::unique_ptr<vxclip_test::XCapture> x;
};

TEST_F(ClipViewTest, TheWindowShowsTheFrameAtTheViewsSizeWithTheOverlay) {
  const std::string clip = ObjectTempPath("view.mp4");
  ASSERT_TRUE(vxmedia_test::WriteGreyVideo(clip, 64, 48, 25, 25));
  std::wstring wide(clip.begin(), clip.end());
  ASSERT_TRUE(maker->OpenFile(&wide[0], false, false, 0));
  // A view of 128 x 96 at (10, 20) from the top left: the 64 x 48 frames
  // stretched twice. Placed after the opening, its overlay lies above the
  // player layer.
  ASSERT_TRUE(maker->SetVideoWnd(nullptr, 10, 20, 138, 116));
  ASSERT_TRUE(maker->screenWindow());
  const unsigned long w = maker->screenWindow()->XWindowId();
  // The player's errors are presented modal for this window.
  EXPECT_EQ(maker->player()->windowForSheet(), w);
  auto frames = vxmedia::VideoFrameSource::Open(clip);
  ASSERT_TRUE(frames);
  // The window shows the frame at `seconds` wherever the overlay is not.
  auto showsFrame = [&](double seconds, bool* matched) {
    vxmedia::SampleBuffer* frame = frames->CopyFrame(seconds, true);
    if (!frame) return false;
    const uint32_t want = frame->Pixels()[0] | frame->Pixels()[1] << 8 | frame->Pixels()[2] << 16;
    frame->Release();
    return InTime([&] {
      const vxclip_test::Capture c = x->Grab(w);
      if (c.width != 128 || c.height != 96) return false;
      int off = 0;
      for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
          const uint32_t got = c.At(x, y);
          for (int shift = 0; shift < 24; shift += 8)
            if (std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)) > 2) {
              ++off;
              break;
            }
        }
      *matched = off == 0;
      return *matched;
    });
  };
  bool matched = false;
  ASSERT_TRUE(maker->Seek(4000000, false));  // frame 10, grey 100
  EXPECT_TRUE(showsFrame(0.4, &matched));
  ASSERT_TRUE(maker->Seek(8000000, false));  // frame 20, grey 200
  EXPECT_TRUE(showsFrame(0.8, &matched));

  // Where the view stands, as the records place it.
  int left = 0, top = 0;
  x->Position(w, &left, &top);
  EXPECT_EQ(left, 10);
  EXPECT_EQ(top, 20);

  // A rectangle from (10, 20) to (40, 60) from the view's top left,
  // stroked 2 wide in white across its edges.
  maker->drawShapeRect(10, 20, 30, 40);
  struct Case {
    int x, y;
    bool white;
  } cases[] = {{10, 30, true}, {9, 30, true}, {8, 30, false}, {25, 20, true}, {25, 19, true}, {25, 18, false},
               {25, 60, true}, {39, 40, true}, {40, 40, true}, {41, 40, false}, {25, 40, false}};
  EXPECT_TRUE(InTime([&] {
    const vxclip_test::Capture c = x->Grab(w);
    if (c.width != 128) return false;
    for (const Case& k : cases)
      if ((c.At(k.x, k.y) == 0xFFFFFF) != k.white) return false;
    return true;
  }));

  // Hidden, the window is unmapped; shown, it is back.
  ASSERT_TRUE(maker->ShowVideo(false));
  EXPECT_TRUE(InTime([&] { return x->Unmapped(w); }));
  ASSERT_TRUE(maker->ShowVideo(true));
  EXPECT_TRUE(InTime([&] { return x->Viewable(w); }));
  // A new size: the window follows.
  ASSERT_TRUE(maker->SetVideoWnd(nullptr, 0, 0, 64, 48));
  EXPECT_TRUE(InTime([&] {
    const vxclip_test::Capture c = x->Grab(w);
    return c.width == 64 && c.height == 48;
  }));
  maker.reset();
  std::remove(clip.c_str());
}

// The server going away ends neither the process nor the object: the view
// goes on as records.
TEST_F(ClipViewTest, ALostServerLeavesTheRecords) {
  ASSERT_TRUE(maker->SetVideoWnd(nullptr, 0, 0, 32, 24));
  ASSERT_TRUE(maker->screenWindow());
  x.reset();  // the test's own connection would end the process with the server
  vxtest::StopXvfb(server);
  ASSERT_TRUE(maker->SetVideoWnd(nullptr, 0, 0, 40, 30));
  maker->drawShapeRect(1, 1, 10, 10);
  EXPECT_TRUE(maker->ShowVideo(false));
  EXPECT_EQ(maker->videoView()->Frame(), (vxwin::Rect{0, -30, 40, 30}));
  maker.reset();
}

// The same while the window's thread writes to the server: the requests
// that meet the closed connection end neither the process (a native host
// need not ignore the broken pipe) nor the object.
TEST_F(ClipViewTest, AServerLostWhileTheWindowDrawsLeavesTheRecords) {
  ASSERT_TRUE(maker->SetVideoWnd(nullptr, 0, 0, 32, 24));
  ASSERT_TRUE(maker->screenWindow());
  x.reset();
  std::atomic<bool> stop{false};
  std::atomic<int> resized{0};
  // Each new size wakes the window's thread to move, draw and flush.
  std::thread resizer([&] {
    for (int k = 0; !stop; ++k) {
      maker->SetVideoWnd(nullptr, 0, 0, 32 + k % 16, 24 + k % 8);
      ++resized;
    }
  });
  while (resized < 50) std::this_thread::yield();
  vxtest::StopXvfb(server);
  const int atStop = resized;
  while (resized < atStop + 200) std::this_thread::yield();
  stop = true;
  resizer.join();
  ASSERT_TRUE(maker->SetVideoWnd(nullptr, 0, 0, 40, 30));
  EXPECT_EQ(maker->videoView()->Frame(), (vxwin::Rect{0, -30, 40, 30}));
  maker.reset();
}

TEST(ClipMakerMenu, HideAndRestoreVisibleItems) {
  vxwin::Menu& menu = vxwin::MainMenu();
  auto sub = std::make_shared<vxwin::Menu>();
  for (int i = 0; i < 3; ++i) sub->items.push_back(std::make_shared<vxwin::MenuItem>());
  sub->items[1]->hidden = true;
  auto top = std::make_shared<vxwin::MenuItem>();
  top->submenu = sub;
  menu.items = {top, std::make_shared<vxwin::MenuItem>()};  // one without a submenu
  disableAppleMenu();
  EXPECT_TRUE(sub->items[0]->hidden && sub->items[1]->hidden && sub->items[2]->hidden);
  EXPECT_FALSE(top->hidden);  // the titles stay
  disableAppleMenu();  // records nothing more
  restoreAppleMenu();
  EXPECT_FALSE(sub->items[0]->hidden);
  EXPECT_TRUE(sub->items[1]->hidden);  // hidden beforehand: left alone
  EXPECT_FALSE(sub->items[2]->hidden);
  sub->items[0]->hidden = true;
  restoreAppleMenu();  // the list was emptied: nothing shown
  EXPECT_TRUE(sub->items[0]->hidden);
  menu.items.clear();
}

}  // namespace
