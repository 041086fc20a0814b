// A worker share that throws fails the run on the dispatching thread, with
// no worker left waiting. The shares' only allocation is the decay rays'
// point list (1000 points of 12 bytes): this program's operator new fails
// that size while told to.
// The replaced operator delete frees what the replaced operator new took
// from malloc; the compiler cannot see that pairing through inlining.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "GrabcutPictures.h"

namespace {
std::atomic<bool> g_failRayLists{false};
constexpr size_t kRayListBytes = 1000 * 12;
}  // namespace

// The address sanitizer keeps operator new for itself (libraries reach
// its allocator directly), so the test runs without it.
#ifndef __SANITIZE_ADDRESS__
#define VX_REPLACED_NEW 1
void* operator new(size_t size) {
  if (g_failRayLists.load() && size == kRayListBytes) throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
#endif

TEST(GrabcutWorkerFailure, AFailedShareFailsTheRunAndTheNextStrokeWorks) {
#ifndef VX_REPLACED_NEW
  GTEST_SKIP() << "operator new belongs to the address sanitizer";
#endif
  grabcuttest::DiscPicture p(80, 60, false, false);
  auto g = grabcuttest::MakeGrabcut(4);
  ASSERT_TRUE(p.image.Bind(*g));
  grabcuttest::Strokes s(80, 60);
  s.Disc(40, 30, 5, 1);
  s.Disc(8, 30, 4, 2);
  auto stroke = [&](bool fail) {
    g->SetBrushInfo(40, 30, 5);
    EXPECT_TRUE(g->Prepare(4));
    kelto::QvRect r{0, 0, 80, 60}, brush{35, 25, 11, 11};
    EXPECT_TRUE(g->SetTrimapData(r, brush, s.View(), false, 1.0f));
    g_failRayLists = fail;
    const bool ok = g->ProcessGrabcut(2, nullptr);
    g_failRayLists = false;
    return ok;
  };
  ASSERT_TRUE(stroke(false));
  std::vector<unsigned char> good(size_t(80) * 60), again(size_t(80) * 60);
  g->GetSegmentationResult(good.data(), 80, 60, 80);
  EXPECT_FALSE(stroke(true));
  ASSERT_TRUE(stroke(false));
  g->GetSegmentationResult(again.data(), 80, 60, 80);
  EXPECT_GE(grabcuttest::IoU(again, p.mask), 0.9);
  EXPECT_GE(grabcuttest::IoU(good, p.mask), 0.9);
}
