// The window system's records: layers and their delegates, the
// notification centre.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/Notifications.h"
#include "platform/WindowLayers.h"
#include "platform/Windows.h"

namespace {

struct Seen {
  std::vector<std::string> calls;  // "name:observer"
};
Seen* g_seen = nullptr;

// The observer pointer doubles as a C string tag, so posting "end" to observer "a" records
// "end:a".
void Record(vxwin::NotificationCenter*, void* observer, const std::string& name, const void*, const void*) {
  g_seen->calls.push_back(name + ":" + static_cast<const char*>(observer));
}

TEST(NotificationCenter, ByNameAndObject) {
  Seen seen;
  g_seen = &seen;
  vxwin::NotificationCenter center;
  char a[] = "a", b[] = "b";
  int item = 0, other = 0;
  center.AddObserver(a, Record, "end", nullptr);  // from any object
  center.AddObserver(b, Record, "end", &item);    // from one object
  center.AddObserver(b, Record, "main", nullptr);
  // Each row is one post and the calls it must cause, in order of registration. Posting "end" from
  // &other reaches only a, since b asked for "end" from &item alone.
  struct Case {
    const char* name;
    const void* object;
    std::vector<std::string> calls;
  } cases[] = {{"end", &item, {"end:a", "end:b"}},
               {"end", &other, {"end:a"}},
               {"main", nullptr, {"main:b"}},
               {"none", &item, {}}};
  for (const Case& c : cases) {
    seen.calls.clear();
    center.Post(c.name, c.object);
    EXPECT_EQ(seen.calls, c.calls) << c.name;
  }
  // Removes a single registration by name and object; b's one for "main" stays and still fires
  // below.
  center.RemoveObserver(b, "end", &item);
  seen.calls.clear();
  center.Post("end", &item);
  center.Post("main", nullptr);
  EXPECT_EQ(seen.calls, (std::vector<std::string>{"end:a", "main:b"}));
  center.RemoveEveryObserver(b);
  center.RemoveEveryObserver(a);
  seen.calls.clear();
  center.Post("end", &item);
  center.Post("main", nullptr);
  EXPECT_TRUE(seen.calls.empty());
  g_seen = nullptr;
}

// A callback that removes its own observer, and the removal from another
// thread, which returns only once a running call has finished.
struct Blocking {
  vxwin::NotificationCenter* center;
  std::promise<void> entered;
  std::shared_future<void> go;
  std::atomic<bool> finished{false};
  int calls = 0;
};

void RemoveSelf(vxwin::NotificationCenter* center, void* observer, const std::string&, const void*, const void*) {
  // Counted before the removal, so a second delivery would show as 2.
  ++static_cast<Blocking*>(observer)->calls;
  center->RemoveEveryObserver(observer);
}

// Parks the posting thread inside a callback until the test lets it go. finished is set last, so
// reading it as true proves that the wait is over. The promise can be set only once, so a Blocking
// serves a single call.
void Block(vxwin::NotificationCenter*, void* observer, const std::string&, const void*, const void*) {
  auto* b = static_cast<Blocking*>(observer);
  b->entered.set_value();
  b->go.wait();
  b->finished = true;
}

// First a callback removes itself while running: this must not deadlock, and the second post must
// find nobody, leaving calls at 1. Then one thread is held inside a callback while another removes
// its observer.
TEST(NotificationCenter, RemovalInsideAndBesideACall) {
  vxwin::NotificationCenter center;
  Blocking self;
  center.AddObserver(&self, RemoveSelf, "n", nullptr);
  center.Post("n", nullptr);
  center.Post("n", nullptr);
  EXPECT_EQ(self.calls, 1);

  Blocking b;
  std::promise<void> go;
  // Must be in place before the post, because Block waits on it from the other thread.
  b.go = go.get_future().share();
  center.AddObserver(&b, Block, "n", nullptr);
  std::thread poster([&] { center.Post("n", nullptr); });
  // Holds the test until the callback is running; otherwise the remover could take the observer
  // out before it was ever called.
  b.entered.get_future().wait();
  std::atomic<bool> finishedAtRemoval{false};
  std::thread remover([&] {
    center.RemoveEveryObserver(&b);
    // Sampled straight after the removal returns, so it is true only if the removal waited for the
    // callback to end.
    finishedAtRemoval = b.finished.load();
  });
  // Released only after the remover thread is created. Whether that thread is already waiting or
  // has yet to start, the expected result is the same.
  go.set_value();
  remover.join();
  poster.join();
  EXPECT_TRUE(finishedAtRemoval);
}

// Stands in for a delegate that refuses animation, and keeps the keys in the order the layer asked
// for them.
struct NullActions : vxwin::LayerDelegate {
  std::vector<std::string> keys;
  vxwin::LayerAction actionForLayer(vxwin::Layer*, const std::string& key) override {
    keys.push_back(key);
    return vxwin::LayerAction::None;
  }
};

TEST(Layer, SublayerOrderAndDelegateActions) {
  vxwin::Layer host;
  auto first = std::make_shared<vxwin::Layer>(), second = std::make_shared<vxwin::Layer>();
  host.AddSublayer(first);
  host.AddSublayer(second);
  host.AddSublayer(first);  // again: moved to the top
  ASSERT_EQ(host.Sublayers().size(), 2u);
  EXPECT_EQ(host.Sublayers()[0], second);
  EXPECT_EQ(host.Sublayers()[1], first);
  EXPECT_EQ(first->Superlayer(), &host);
  // Detaching must update both sides: the host's list shrinks and the layer's parent becomes null.
  second->RemoveFromSuperlayer();
  EXPECT_EQ(host.Sublayers().size(), 1u);
  EXPECT_EQ(second->Superlayer(), nullptr);

  // Without a delegate each change would animate; the null action of a
  // delegate makes none, and the record takes the value either way.
  const double scale[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  second->SetFrame(vxwin::Rect{1, 2, 30, 40});
  second->SetHidden(true);
  // One animation for the frame and one for the hidden flag.
  EXPECT_EQ(second->ImplicitAnimations(), 2);
  NullActions delegate;
  first->SetDelegate(&delegate);
  first->SetFrame(vxwin::Rect{0, 0, 320, 180});
  first->SetTransform(scale);
  first->SetHidden(true);
  EXPECT_EQ(first->ImplicitAnimations(), 0);
  // One question per change, in the order of the setters above.
  EXPECT_EQ(delegate.keys, (std::vector<std::string>{"frame", "transform", "hidden"}));
  EXPECT_EQ(first->Bounds(), (vxwin::Rect{0, 0, 320, 180}));
  EXPECT_EQ(first->Transform()[0], 2);
  EXPECT_TRUE(first->Hidden());
}

TEST(Window, ViewsLayersAndReferences) {
  vxwin::Window window(vxwin::Rect{0, 0, 800, 600});
  ASSERT_TRUE(window.ContentView());
  auto a = std::make_shared<vxwin::View>(vxwin::Rect{10, 400, 320, 180});
  auto b = std::make_shared<vxwin::View>();
  EXPECT_FALSE(a->GetLayer());
  a->SetWantsLayer(true);
  // The backing layer follows the view's frame; the view answers the null
  // action for it.
  ASSERT_TRUE(a->GetLayer());
  // Bounds keep the frame's size but drop its origin: {10, 400, 320, 180} becomes {0, 0, 320,
  // 180}.
  EXPECT_EQ(a->GetLayer()->Bounds(), (vxwin::Rect{0, 0, 320, 180}));
  a->SetFrame(vxwin::Rect{0, 0, 640, 360});
  EXPECT_EQ(a->GetLayer()->Bounds(), (vxwin::Rect{0, 0, 640, 360}));
  EXPECT_EQ(a->GetLayer()->ImplicitAnimations(), 0);
  window.ContentView()->AddSubview(a);
  window.ContentView()->AddSubview(b);
  EXPECT_EQ(window.ContentView()->Subviews().back(), b);
  // A view has one parent at a time, so adding it to b takes it out of the content view, which is
  // left with b alone.
  b->AddSubview(a);  // moved
  EXPECT_EQ(window.ContentView()->Subviews().size(), 1u);
  EXPECT_EQ(a->Superview(), b.get());
  a->RemoveFromSuperview();
  EXPECT_TRUE(b->Subviews().empty());
  a->SetNeedsDisplay(true);
  a->SetNeedsDisplay(false);
  // Passing false neither counts nor takes back the earlier request, so the count stays at 1.
  EXPECT_EQ(a->NeedsDisplayCount(), 1);

  // Only a window that exists is one.
  int other = 0;
  EXPECT_EQ(vxwin::Window::FromReference(&window), &window);
  EXPECT_EQ(vxwin::Window::FromReference(&other), nullptr);
  EXPECT_EQ(vxwin::Window::FromReference(nullptr), nullptr);
  auto bare = std::make_unique<vxwin::Window>();
  EXPECT_FALSE(bare->ContentView());
  // Kept as a number: the address is only compared once the window is gone.
  volatile std::uintptr_t gone = reinterpret_cast<std::uintptr_t>(bare.get());
  EXPECT_EQ(vxwin::Window::FromReference(reinterpret_cast<const void*>(gone)), bare.get());
  bare.reset();
  EXPECT_EQ(vxwin::Window::FromReference(reinterpret_cast<const void*>(gone)), nullptr);
}

// Here the observer is the result vector itself, so no global is needed.
void RecordWindow(vxwin::NotificationCenter*, void* observer, const std::string& name, const void* object,
                  const void*) {
  static_cast<std::vector<std::pair<std::string, const void*>>*>(observer)->emplace_back(name, object);
}

TEST(Window, NotificationsAndVersion) {
  std::vector<std::pair<std::string, const void*>> seen;
  auto& center = vxwin::NotificationCenter::Get();
  center.AddObserver(&seen, RecordWindow, vxwin::kWindowDidBecomeMain, nullptr);
  center.AddObserver(&seen, RecordWindow, vxwin::kWindowDidDeminiaturize, nullptr);
  vxwin::Window window;
  window.BecomeMain();
  window.Deminiaturize();
  // The centre is shared by the whole process and holds a pointer to a local vector, so the
  // observer must go before this test returns.
  center.RemoveEveryObserver(&seen);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].first, "NSWindowDidBecomeMainNotification");
  EXPECT_EQ(seen[1].first, "NSWindowDidDeminiaturizeNotification");
  EXPECT_EQ(seen[0].second, &window);
  EXPECT_EQ(vxwin::AppKitVersionNumber(), 1187);
  vxwin::SetAppKitVersionNumberForTesting(1000);
  EXPECT_EQ(vxwin::AppKitVersionNumber(), 1000);
  // The version is process-wide; putting 1187 back keeps other tests independent of this one.
  vxwin::SetAppKitVersionNumberForTesting(1187);
  EXPECT_TRUE(vxwin::MainMenu().items.empty());
}

// A view's picture: layers from the bottom up, each through its frame and
// its transform about its centre (y up), contents stretched to the bounds,
// hidden layers left out, a shape layer's rectangles stroked along the path.
std::atomic<int> g_changes{0};
// The listener takes no arguments, so the count has to live in a global.
void CountChange() { ++g_changes; }

TEST(RenderView, LayersContentsTransformsAndShapes) {
  constexpr uint32_t R = 0xFF0000, G = 0x00FF00, B = 0x0000FF, W = 0xFFFFFF;
  auto picture = std::make_shared<vxwin::Picture>();
  picture->width = picture->height = 2;
  // Red and green on top, blue and white below. Stretched over the 40 by 30 view, each source
  // pixel covers 20 by 15.
  picture->pixels = {R, G, B, W};  // rows from the top
  vxwin::View view(vxwin::Rect{100, 200, 40, 30});
  view.SetWantsLayer(true);
  view.GetLayer()->backgroundColor = vxwin::LayerColor::Black;
  auto video = std::make_shared<vxwin::Layer>();
  // Nearest sampling keeps the four colours unmixed, so the checks can compare exact words.
  video->minificationFilter = video->magnificationFilter = "nearest";
  video->SetFrame(view.Bounds());
  view.GetLayer()->AddSublayer(video);
  // Row-major with y counted from the top: (5, 25) in a 40 wide picture is index 1005.
  auto at = [](const vxwin::Picture& p, int x, int y) { return p.pixels[size_t(y) * size_t(p.width) + size_t(x)]; };

  vxwin::SetRecordsListener(CountChange);
  g_changes = 0;
  video->SetContents(picture);
  EXPECT_GT(g_changes.load(), 0);
  vxwin::SetRecordsListener(nullptr);

  vxwin::Picture p = vxwin::RenderView(view);
  ASSERT_EQ(p.width, 40);
  ASSERT_EQ(p.height, 30);
  EXPECT_EQ(at(p, 5, 5), R);
  EXPECT_EQ(at(p, 35, 5), G);
  EXPECT_EQ(at(p, 5, 25), B);
  EXPECT_EQ(at(p, 35, 25), W);

  // Scaled by 2 and moved right by 10 in the scaled space (m41 = 20): the
  // picture's left half fills the view.
  const double zoom[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 20, 0, 0, 1};
  // About the centre (20, 15), x maps to 20 + 2(x - 20) + 20 = 2x, so the source columns 0 to 20
  // cover all 40. Vertically the scaling stays centred, so red still meets blue at mid-height.
  video->SetTransform(zoom);
  p = vxwin::RenderView(view);
  EXPECT_EQ(at(p, 35, 5), R);
  EXPECT_EQ(at(p, 0, 0), R);
  EXPECT_EQ(at(p, 35, 25), B);

  // A rectangle from (10, 5) to (30, 15), y up, stroked 2 wide over it.
  auto shape = std::make_shared<vxwin::ShapeLayer>();
  shape->SetFrame(view.Bounds());
  shape->lineWidth = 2;
  shape->strokeColor = vxwin::LayerColor::White;
  shape->fillColor = vxwin::LayerColor::None;
  view.GetLayer()->AddSublayer(shape);
  shape->SetPath({vxwin::Rect{10, 5, 20, 10}});
  // Leaves only the black background under the stroke, so pixels off the stroke read 0.
  video->SetHidden(true);
  p = vxwin::RenderView(view);
  // From the top, the rectangle's edges lie at rows 15 and 25 and columns 10 and 30. A stroke 2
  // wide reaches one pixel to either side, covering rows 14-15 and 24-25 and columns 9-10 and
  // 29-30. Row 26 and columns 8 and 31 are just outside, and (20, 20) is in the unfilled middle.
  struct Case {
    int x, y;
    uint32_t word;
  } cases[] = {{20, 25, W}, {20, 14, W}, {9, 20, W}, {30, 20, W}, {8, 20, 0}, {20, 20, 0}, {31, 20, 0}, {20, 26, 0}};
  for (const Case& c : cases) EXPECT_EQ(at(p, c.x, c.y), c.word) << c.x << "," << c.y;

  // Half a pixel of width holds no whole column, so the picture is empty.
  view.SetFrame(vxwin::Rect{0, 0, 0.5, 30});
  EXPECT_EQ(vxwin::RenderView(view).pixels.size(), 0u);
}

}  // namespace
