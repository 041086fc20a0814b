// One engine object driven from two threads at once: every call either
// answers the busy answer (E_FAIL) and leaves its buffers as they were, or
// succeeds with exactly the bytes the same call gives on one thread. Nothing
// depends on how the threads interleave: a run where they never meet passes
// the same checks.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "Bounded.h"
#include "layer/engine/DorvikEngine.h"

namespace dorvik_threads_test {

using namespace Dorvik;

// Large enough that blends and placements go to the pool's workers.
constexpr int kSide = 128;
constexpr int kRounds = 60;

struct Pixels {
  std::vector<uint8_t> bytes;
  BufferData data;
  explicit Pixels(uint32_t seed) : bytes(size_t(kSide) * kSide * 4) {
    std::mt19937 random(seed);
    for (uint8_t& b : bytes) b = uint8_t(random());
    data.pBuffer = bytes.data();
    data.nWidth = kSide;
    data.nHeight = kSide;
    data.nStride = 4 * kSide;
    data.rectROI = Rect{0, 0, kSide, kSide};
  }
  Pixels(const Pixels& other) : Pixels(0) { bytes = other.bytes; }
};

// One thread's work: a call on fresh pixels, S_OK or E_FAIL.
struct Job {
  uint32_t seed;
  std::function<HRESULT(CDorvik&, Pixels&)> call;
};

HRESULT BlendOnto(IDorvik2& e, Pixels& base) {
  Pixels layer(77);
  BlendParam p;
  p.enBlendMode = BLEND_MODE_MULTIPLY;
  p.nOpacity = 70;
  return e.Blend(&layer.data, &base.data, &p);
}

const Point kStroke[] = {{5, 7}, {60, 40}, {120, 90}, {30, 120}};

HRESULT RecordedStroke(IDorvik2& e, Pixels& out) {
  StrokeParam s;
  s.nPositionCount = 4;
  s.pPositionList = const_cast<Point*>(kStroke);
  return e.DrawStroke(&out.data, &s);
}

// A live stroke, each step tried again while the engine is busy: the other
// thread never touches the stroke (nor begins its own before this one's
// EndStroke), so the steps' outputs add up to one thread's stroke.
HRESULT LiveStroke(IDorvik2& e, Pixels& target) {
  auto retried = [](const std::function<HRESULT()>& step) {
    HRESULT hr;
    while ((hr = step()) == E_FAIL) std::this_thread::yield();
    return hr;
  };
  HRESULT hr = retried([&] { return e.BeginStroke(&target.data, nullptr, kStroke[0]); });
  for (int k = 1; k < 4 && hr >= 0; ++k) hr = retried([&] { return e.Draw(kStroke[k], 1); });
  Point* points = nullptr;
  int count = 0;
  const HRESULT end = retried([&] { return e.EndStroke(points, count); });
  return hr < 0 ? hr : end;
}

// A stroke whose BeginStroke, when refused, is followed by its Draws all
// the same: each of them is refused too (E_FAIL, the busy answer), so the
// other thread's stroke gets no dab of these positions.
HRESULT DrawsAfterARefusal(IDorvik2& e, Pixels& target) {
  const Point path[] = {{100, 20}, {20, 100}, {64, 64}};
  const HRESULT begun = e.BeginStroke(&target.data, nullptr, kStroke[3]);
  if (begun == E_FAIL) {
    for (const Point& q : path)
      if (e.Draw(q, 1) != E_FAIL) return S_FALSE;
    Point* points = nullptr;
    int count = 0;
    return e.EndStroke(points, count) == E_FAIL ? E_FAIL : S_FALSE;
  }
  HRESULT hr = begun;
  for (int k = 0; k < 3 && hr >= 0; ++k)
    while ((hr = e.Draw(path[k], 1)) == E_FAIL) std::this_thread::yield();
  Point* points = nullptr;
  int count = 0;
  HRESULT end;
  while ((end = e.EndStroke(points, count)) == E_FAIL) std::this_thread::yield();
  return hr < 0 ? hr : end;
}

// Two text contexts of the engine's editor, each its own text and colour;
// a render draws one of them (the editor pushes its model into the shared
// text layout first, so a render's bytes are its context's alone).
void* g_contexts[2] = {};

void TwoContexts(CDorvik& engine) {
  CTextEditor& editor = *engine.TextEditor();
  const wchar_t* texts[2] = {L"Left text", L"Right"};
  const Color colours[2] = {Color{0, 0, 255, 255}, Color{255, 0, 0, 255}};
  for (int k = 0; k < 2; ++k) {
    ASSERT_EQ(editor.CreateContext(g_contexts[k]), S_OK);
    ASSERT_EQ(editor.SetOriginalImageSize(kSide, kSide), S_OK);
    editor.SetImageSize(kSide, kSide);
    GlyphAttributes g;
    g.size = 20 + 8 * k;
    g.foreground_color = colours[k];
    g.name = L"Liberation Sans";
    ASSERT_EQ(editor.Insert(g, texts[k]), S_OK);
    ASSERT_EQ(editor.SetAreaSize(kSide, kSide), S_OK);
  }
}

HRESULT RenderContext(CDorvik& e, Pixels& out, int k) {
  return e.TextEditor()->RenderText(&out.data, &g_contexts[k], 1, 0, 0);
}
HRESULT RenderFirst(CDorvik& e, Pixels& out) { return RenderContext(e, out, 0); }
HRESULT RenderSecond(CDorvik& e, Pixels& out) { return RenderContext(e, out, 1); }

// Runs both jobs kRounds times on their own threads over one engine (set up
// first by setUp); each result is checked against what the job gives alone.
void RunPair(const Job& a, const Job& b, void (*setUp)(CDorvik&) = nullptr) {
  CDorvik engine;
  if (setUp) setUp(engine);
  BrushParam brush;
  brush.nBrushSize = 21;
  brush.crBrush = Color{30, 160, 220, 255};
  ASSERT_EQ(engine.SetBrushParam(&brush), S_OK);
  std::vector<uint8_t> expected[2];
  const Job* jobs[2] = {&a, &b};
  for (int k = 0; k < 2; ++k) {
    Pixels alone(jobs[k]->seed);
    ASSERT_EQ(jobs[k]->call(engine, alone), S_OK);
    expected[k] = alone.bytes;
  }
  std::atomic<int> faults[2] = {{0}, {0}};
  std::atomic<int> busy{0};
  auto run = [&](int k) {
    for (int round = 0; round < kRounds; ++round) {
      Pixels pixels(jobs[k]->seed);
      const std::vector<uint8_t> before = pixels.bytes;
      const HRESULT hr = jobs[k]->call(engine, pixels);
      if (hr == E_FAIL) {
        ++busy;
        if (pixels.bytes != before) ++faults[k];
      } else if (hr != S_OK || pixels.bytes != expected[k]) {
        ++faults[k];
      }
    }
  };
  bounded::Within("two callers on one engine", [&] {
    std::thread first(run, 0), second(run, 1);
    first.join();
    second.join();
  });
  EXPECT_EQ(faults[0].load(), 0);
  EXPECT_EQ(faults[1].load(), 0);
  ::testing::Test::RecordProperty("busy", busy.load());
}

TEST(DorvikTwoCallers, BlendWithRecordedStroke) { RunPair({1, BlendOnto}, {2, RecordedStroke}); }

TEST(DorvikTwoCallers, BlendWithLiveStroke) { RunPair({3, BlendOnto}, {4, LiveStroke}); }

// Two live strokes: each thread's Draw and EndStroke reach its own stroke
// only, and a BeginStroke waits (busy) for the other's EndStroke.
TEST(DorvikTwoCallers, LiveStrokeWithLiveStroke) { RunPair({13, LiveStroke}, {14, LiveStroke}); }

TEST(DorvikTwoCallers, LiveStrokeWithDrawsAfterARefusal) { RunPair({15, LiveStroke}, {16, DrawsAfterARefusal}); }

TEST(DorvikTwoCallers, RecordedStrokeWithRecordedStroke) { RunPair({5, RecordedStroke}, {6, RecordedStroke}); }

TEST(DorvikTwoCallers, BlendWithBlend) { RunPair({7, BlendOnto}, {8, BlendOnto}); }

// The text editor's slots take the engine's lock too: two renders of two
// contexts share the one text layout.
TEST(DorvikTwoCallers, TextRenderWithTextRender) {
  RunPair({9, RenderFirst}, {10, RenderSecond}, TwoContexts);
}

TEST(DorvikTwoCallers, TextRenderWithRecordedStroke) {
  RunPair({11, RenderFirst}, {12, RecordedStroke}, TwoContexts);
}

// The editor's length of its current context beside a thread that makes,
// releases and sets contexts: the busy answer 0, 0 with no current context,
// or the length of the one text context, never one read beside a change.
TEST(DorvikTwoCallers, TextLengthWhileContextsChange) {
  CDorvik engine;
  CTextEditor& editor = *engine.TextEditor();
  void* text = nullptr;
  ASSERT_EQ(editor.CreateContext(text), S_OK);
  ASSERT_EQ(editor.SetOriginalImageSize(kSide, kSide), S_OK);
  editor.SetImageSize(kSide, kSide);
  GlyphAttributes g;
  g.size = 20;
  g.name = L"Liberation Sans";
  ASSERT_EQ(editor.Insert(g, L"Left text"), S_OK);
  ASSERT_EQ(editor.GetTextLength(), 9u);
  std::atomic<bool> reading{false}, changing{true};
  std::atomic<int> odd{0};
  bounded::Within("the text length beside new contexts", [&] {
    std::thread changer([&] {
      while (!reading) std::this_thread::yield();
      for (int round = 0; round < kRounds * 10; ++round) {
        void* fresh = nullptr;
        while (editor.CreateContext(fresh) == E_FAIL) std::this_thread::yield();
        while (editor.ReleaseContext(fresh) == E_FAIL) std::this_thread::yield();
        while (editor.SetContext(text) == E_FAIL) std::this_thread::yield();
      }
      changing = false;
    });
    std::thread reader([&] {
      reading = true;
      while (changing) {
        const unsigned int length = editor.GetTextLength();
        if (length != 0 && length != 9) ++odd;
      }
    });
    changer.join();
    reader.join();
  });
  EXPECT_EQ(odd.load(), 0);
  EXPECT_EQ(editor.GetTextLength(), 9u);
}

}  // namespace dorvik_threads_test
