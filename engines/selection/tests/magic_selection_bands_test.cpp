// The magic selection's row-band operations against the same operation on
// one thread, on the object's own workers.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <vector>

#include "selection/graphcut/GrabcutMorphology.h"
#include "selection/magicselect/MagicSelection.h"

namespace {

using kelto::AdaptiveBuffer;
using kelto::MagicSelection;
using kelto::QvImage;
using kelto::QvRect;
using kelto::QvSize;

struct Plane {
  Plane(int w, int h, int step = 0) : width(w), height(h), step(step ? step : w), bytes(size_t(this->step) * h) {}
  unsigned char* Row(int y) { return bytes.data() + size_t(y) * size_t(step); }
  unsigned char* data() { return bytes.data(); }
  int width, height, step;
  std::vector<unsigned char> bytes;
};

Plane Random(int w, int h, uint32_t seed, int step = 0) {
  Plane p(w, h, step);
  std::mt19937 rng(seed);
  for (unsigned char& v : p.bytes) v = (rng() & 1) ? 255 : static_cast<unsigned char>(rng() & 0xFF);
  return p;
}

// An unbound object with `workers` workers running.
struct Workers {
  explicit Workers(int workers) {
    m.m_nThreadCount = workers;
    started = m.InitWorkThreads();
  }
  MagicSelection m;
  bool started;
};

TEST(MagicSelectionBands, ErosionSplitsAtTheBandBoundaryAndRedoesTheSeam) {
  Workers w(2);
  ASSERT_TRUE(w.started);
  // 59 rows, a 3 x 3 kernel: two bands split at row 29.
  const Plane src = Random(16, 59, 7);
  Plane banded(16, 59), single(16, 59), separate(16, 59);
  AdaptiveBuffer<unsigned char> scratch;
  ASSERT_TRUE(scratch.Require(16 * 4));
  w.m.MultiThreadErode(src.bytes.data(), 16, banded.data(), 16, IppiSize{16, 59}, 3, scratch);
  ASSERT_EQ(kelto::tq_SafeErode(src.bytes.data(), 16, single.data(), 16, IppiSize{16, 59}, 3), 0);
  EXPECT_EQ(banded.bytes, single.bytes);
  // The two halves on their own differ from the whole only at rows 28 and
  // 29, which the seam pass recomputes from source rows 27 to 30.
  ASSERT_EQ(kelto::tq_SafeErode(src.bytes.data(), 16, separate.data(), 16, IppiSize{16, 29}, 3), 0);
  ASSERT_EQ(kelto::tq_SafeErode(src.bytes.data() + 29 * 16, 16, separate.data() + 29 * 16, 16, IppiSize{16, 30}, 3),
            0);
  for (int y = 0; y < 59; ++y) {
    const bool equal = std::equal(separate.Row(y), separate.Row(y) + 16, single.Row(y));
    if (y != 28 && y != 29) {
      EXPECT_TRUE(equal) << y;
    }
  }
}

// A region narrower or lower than the kernel still gets every byte: the
// extreme over the part of the window inside the region.
TEST(MagicSelectionBands, MorphologyOfARegionSmallerThanTheKernel) {
  Workers w(2);
  ASSERT_TRUE(w.started);
  const unsigned char src[6] = {9, 4, 7, 8, 5, 6};  // 3 x 2
  AdaptiveBuffer<unsigned char> scratch;
  for (bool dilate : {false, true}) {
    unsigned char dst[6];
    std::fill(dst, dst + 6, 0xAA);
    if (dilate)
      w.m.MultiThreadDilate(src, 3, dst, 3, IppiSize{3, 2}, 5, scratch);
    else
      w.m.MultiThreadErode(src, 3, dst, 3, IppiSize{3, 2}, 5, scratch);
    for (unsigned char v : dst) EXPECT_EQ(v, dilate ? 9 : 4);
  }
}

TEST(MagicSelectionBands, SoftCheckAndMaskedOperations) {
  Workers w(3);
  ASSERT_TRUE(w.started);
  for (int h : {40, 299, 900}) {
    SCOPED_TRACE(h);
    Plane alpha(33, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < 33; ++x) alpha.Row(y)[x] = ((x + y) & 1) ? 255 : 0;
    QvImage* image = engutil::qvCreateImageHeader(QvSize{33, h}, 8, 1);
    ASSERT_EQ(engutil::qvSetImageData(image, alpha.data(), 33), 0);
    const QvRect all{0, 0, 33, h};
    EXPECT_EQ(w.m.MultiThreadCheckAlphaMatting(image, all), 0);
    for (unsigned char soft : {1, 254}) {
      alpha.Row(h - 1)[32] = soft;
      EXPECT_EQ(w.m.MultiThreadCheckAlphaMatting(image, all), 1);
      EXPECT_TRUE(w.m.CheckAlphaMatting(image, all));
      // Outside the rectangle it is not seen.
      EXPECT_EQ(w.m.MultiThreadCheckAlphaMatting(image, QvRect{0, 0, 32, h}), 0);
      // A rectangle past the image is refused, not cut to it.
      for (const QvRect& past : {QvRect{0, 0, 34, h}, QvRect{-1, 0, 34, h}, QvRect{0, 1, 33, h}}) {
        EXPECT_EQ(w.m.MultiThreadCheckAlphaMatting(image, past), 0);
        EXPECT_FALSE(w.m.CheckAlphaMatting(image, past));
      }
      alpha.Row(h - 1)[32] = 0;
    }
    engutil::qvReleaseImageHeader(&image);

    Plane zero(33, h), full(33, h), dst = Random(33, h, 3);
    std::fill(full.bytes.begin(), full.bytes.end(), 1);
    const Plane before = dst;
    const Plane src = Random(33, h, 4);
    w.m.MultiThreadMaskedCopy(src.bytes.data(), 33, dst.data(), 33, IppiSize{33, h}, zero.data(), 33);
    EXPECT_EQ(dst.bytes, before.bytes);
    w.m.MultiThreadMaskedSet(9, dst.data(), 33, IppiSize{33, h}, full.data(), 33);
    EXPECT_EQ(dst.bytes, std::vector<unsigned char>(dst.bytes.size(), 9));
  }
}

// Every operation in bands equals itself on one thread, on random regions
// of random sizes (strides wider than the rows).
TEST(MagicSelectionBands, BandedEqualsOneThread) {
  Workers banded(4), single(1);
  ASSERT_TRUE(banded.started && single.started);
  std::mt19937 rng(11);
  for (int round = 0; round < 12; ++round) {
    const int w = 1 + int(rng() % 70);
    const int h = 1 + int(rng() % 700);
    const int step = w + int(rng() % 5);
    const int kernel = 1 + 2 * int(rng() % 4);
    SCOPED_TRACE(::testing::Message() << w << " x " << h << " kernel " << kernel);
    const Plane src = Random(w, h, rng(), step);
    const Plane mask = Random(w, h, rng(), step);
    AdaptiveBuffer<unsigned char> s1, s2;
    ASSERT_TRUE(s1.Require(size_t(w) * 4 * 4) && s2.Require(size_t(w) * 4 * 4));
    for (int op = 0; op < 5; ++op) {
      SCOPED_TRACE(op);
      Plane a = Random(w, h, 99, step), b = a;
      auto run = [&](MagicSelection& m, Plane& out, AdaptiveBuffer<unsigned char>& scratch) {
        switch (op) {
          case 0: m.MultiThreadErode(src.bytes.data(), step, out.data(), step, IppiSize{w, h}, kernel, scratch); break;
          case 1: m.MultiThreadDilate(src.bytes.data(), step, out.data(), step, IppiSize{w, h}, kernel, scratch); break;
          case 2: m.MultiThreadMaskedCopy(src.bytes.data(), step, out.data(), step, IppiSize{w, h}, mask.bytes.data(), step); break;
          case 3: m.MultiThreadMaskedSet(77, out.data(), step, IppiSize{w, h}, mask.bytes.data(), step); break;
          case 4: {
            // The box filter reads (kernel - 1) / 2 pixels around the region.
            const int f = (kernel - 1) / 2;
            if (w <= 2 * f || h <= 2 * f) break;
            const unsigned char* inner = src.bytes.data() + ptrdiff_t(f) * step + f;
            m.MultiThreadSmooth(inner, step, out.data(), step, IppiSize{w - 2 * f, h - 2 * f}, kernel, true, false);
            break;
          }
        }
      };
      run(banded.m, a, s1);
      run(single.m, b, s2);
      EXPECT_EQ(a.bytes, b.bytes);
    }
  }
}

TEST(MagicSelectionBands, ATaskThatFailsFailsTheCallAndLeavesNoWorkerWaiting) {
  Workers w(3);
  ASSERT_TRUE(w.started);
  for (int i = 0; i < 3; ++i) {
    w.m.m_pThreadParams[i].nTaskType = kelto::MS_TASK_EROSION;
    w.m.m_pThreadParams[i].pTaskParam = nullptr;  // a band without its record
  }
  EXPECT_THROW(w.m.DoMultiThreadProcess(3), std::exception);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(w.m.m_pThreadParams[i].pTaskParam, nullptr);
  // An unknown task kind signals without work; every worker answers again.
  for (int i = 0; i < 3; ++i) w.m.m_pThreadParams[i].nTaskType = 42;
  EXPECT_NO_THROW(w.m.DoMultiThreadProcess(3));
  EXPECT_THROW(w.m.DoMultiThreadProcess(4), std::exception);
  w.m.UnInitWorkThreads();
  EXPECT_EQ(w.m.m_pThreads, nullptr);
}

}  // namespace
