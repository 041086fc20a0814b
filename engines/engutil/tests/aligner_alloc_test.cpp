// The landmark aligner when its allocations or its threads fail: without
// worker controls it fits with no workers, without a task's event it loads no
// model, and a worker that does not start leaves the others to share every
// block. This program puts its own nothrow allocations and thread start in
// front of the library's.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>

#include "AlignerFixture.h"
#include "Bounded.h"
#include "RegFaceFixture.h"

namespace {
// The call that fails, counted from 0 from the last Arm; -1: none.
struct Failing {
  std::atomic<int> failAt{-1};
  std::atomic<int> count{0};
  void Arm(int at) {
    count = 0;
    failAt = at;
  }
  bool Take() { return failAt >= 0 && count++ == failAt; }
};
Failing g_arrays, g_objects, g_threads;
}  // namespace

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (g_arrays.Take()) return nullptr;
  try {
    return ::operator new[](size);
  } catch (...) {
    return nullptr;
  }
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (g_objects.Take()) return nullptr;
  try {
    return ::operator new(size);
  } catch (...) {
    return nullptr;
  }
}

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
  using Real = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "pthread_create"));
  if (g_threads.Take()) return EAGAIN;
  return real(thread, attr, start, arg);
}

namespace {

using namespace alignertest;
using regfacetest::Grey;

bool SameBytes(const RegFaceShape32f& a, const RegFaceShape32f& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

const QvRect kRect{10, 12, 60, 70};

// The controls (first array) or their records (second) missing: no workers,
// and the fit is the median of the placed starts.
TEST(AlignerAlloc, NoWorkerControlsLeaveNoWorkers) {
  for (int at : {0, 1}) {
    g_arrays.Arm(at);
    RegFaceShapeAligner aligner;
    g_arrays.Arm(-1);
    EXPECT_EQ(aligner.m_nThreadAmount, 0) << "allocation " << at;
    EXPECT_EQ(aligner.m_pThreadControls, nullptr);
    ASSERT_EQ(Load(aligner, CountedModel({4, 4}, 2.0f), "alloc.regressor"), 1);
    QvImagePtr image = regfacetest::Grey(90, 90, 40);
    RegFaceShape32f fitted{};
    ASSERT_EQ(aligner.AlignFace(image.get(), kRect, fitted), 1);
    EXPECT_TRUE(SameBytes(fitted, aligner.GetMedianShape(Placed(aligner, kRect, 90, 90))));
  }
}

// Any one of the 24 ready events missing: the model is not taken, and a
// later load succeeds.
TEST(AlignerAlloc, AMissingReadyEventRefusesTheModel) {
  RegFaceShapeAligner aligner;
  aligner.SetThreadAmount(3);
  const CascadeFaceShapeRegressor model = CountedModel({300, 100}, 0.5f);
  QvImagePtr image = regfacetest::Grey(90, 90, 40);
  for (int at : {0, 7, 23}) {
    g_objects.Arm(at);
    EXPECT_EQ(Load(aligner, model, "events.regressor"), 0) << "event " << at;
    g_objects.Arm(-1);
    EXPECT_EQ(aligner.m_nModelLoaded, 0);
    EXPECT_TRUE(aligner.m_vTasks.empty());
    RegFaceShape32f shape{};
    EXPECT_EQ(aligner.AlignFace(image.get(), kRect, shape), 0);
  }
  ASSERT_EQ(Load(aligner, model, "events.regressor"), 1);
  EXPECT_EQ(aligner.m_vTasks.size(), 24u);
  RegFaceShape32f fitted{};
  int rc = 0;
  bounded::Within("AlignFace", [&] { rc = aligner.AlignFace(image.get(), kRect, fitted); });
  EXPECT_EQ(rc, 1);
}

// Worker 2 of 5 does not start: the two before it walk every task, where a
// stride of five would leave the next blocks of its shapes waiting for ever.
TEST(AlignerAlloc, AWorkerThatDoesNotStartIsLeftOut) {
  RegFaceShapeAligner aligner;
  const CascadeFaceShapeRegressor model = CountedModel({200, 100, 250, 10}, 0.25f);
  ASSERT_EQ(Load(aligner, model, "threads.regressor"), 1);
  QvImagePtr image = regfacetest::Grey(90, 90, 40);
  std::vector<RegFaceShape32f> serial;
  for (const RegFaceShape32f& start : Placed(aligner, kRect, 90, 90))
    serial.push_back(aligner.m_model.ShapeRegression(start, image.get()));
  RegFaceShape32f want = aligner.GetMedianShape(serial);
  aligner.RelocateShapeOutOfBoundary(90, 90, want);

  g_threads.Arm(2);
  aligner.SetThreadAmount(5);
  g_threads.Arm(-1);
  EXPECT_EQ(aligner.m_nThreadAmount, 2);
  RegFaceShape32f fitted{};
  int rc = 0;
  bounded::Within("AlignFace", [&] { rc = aligner.AlignFace(image.get(), kRect, fitted); });
  EXPECT_EQ(rc, 1);
  EXPECT_TRUE(SameBytes(fitted, want));
}

}  // namespace
