// The face detector when memory runs out: a sum image, the scratch buffer,
// a worker's shell or a worker's own allocation failing ends the detection
// with 2 and an emptied vector (a turned copy's buffer only ends the rotated
// search early), and the next detection works. This program
// puts its own posix_memalign (FailingAlloc), its own array allocation (the
// shells' form) and its own operator new (to throw on a worker thread) in
// front of the library's.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "Bounded.h"
#include "FaceDetectFixture.h"
#include "FailingAlloc.h"
#include "TestHarness.h"
#include "engutil/BasicClass/BasicClass/FaceDetect/BoostFaceDetector.h"

namespace {
std::atomic<int> g_arrayFailAt{-1};  // the nothrow array allocation that fails; -1: none
std::atomic<int> g_arrayCount{0};
// Which threads' operator new throws: none, every one but the detecting
// thread (the workers), or the detecting thread alone (see Allocate).
enum class Throw { kNone, kWorkers, kDetecting };
std::atomic<Throw> g_throw{Throw::kNone};
std::atomic<std::thread::id> g_detecting{std::this_thread::get_id()};
}  // namespace

// Every plain form of operator new and delete is replaced, as one family
// over malloc and free (the compiler, seeing the library's inline
// allocations end in free, cannot tell that they pair).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
void* Allocate(std::size_t size) {
  const Throw mode = g_throw;
  const bool detecting = std::this_thread::get_id() == g_detecting.load();
  // On the detecting thread only the first scale of the scale list fails:
  // OpenCV, under the sum images, does not release all it holds when an
  // allocation throws inside it.
  if ((mode == Throw::kWorkers && !detecting) ||
      (mode == Throw::kDetecting && detecting && size == sizeof(double)))
    throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (g_arrayFailAt >= 0 && g_arrayCount++ == g_arrayFailAt) return nullptr;
  return std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using namespace engutil;

class FaceDetectorAlloc : public testing::Test {
 protected:
  void SetUp() override {
    cadetools::Model m = facetest::RingModel(1.0f);
    const std::string path = m_dir / "m.cade";
    ASSERT_TRUE(m.WriteBinary(path));
    ASSERT_EQ(m_detector.SetCascadePath(path.c_str()), 1);
    m_image = facetest::NoiseWithSquares(200, 160, {{60, 50, 40}});
  }
  void TearDown() override {
    failalloc::FailNone();
    g_arrayFailAt = -1;
    g_throw = Throw::kNone;
  }
  // The result; `mode` chooses whose allocations throw while it runs.
  int32_t Detect(std::vector<BoostFace>& faces, Throw mode = Throw::kNone) {
    int32_t result = -1;
    bounded::Within("detection", [&] {
      g_detecting = std::this_thread::get_id();
      g_throw = mode;
      result = m_detector.DetectGreyImage(faces, m_image.get(), nullptr, false);
      g_throw = Throw::kNone;
    });
    return result;
  }
  void ExpectRecovered() {
    std::vector<BoostFace> faces;
    EXPECT_EQ(Detect(faces), 0);
    EXPECT_EQ(faces.size(), 1u);
    EXPECT_FALSE(m_detector.m_bRunning);
  }

  vxtest::TempDir m_dir;
  BoostFaceDetector m_detector{14};
  QvImagePtr m_image;
};

TEST_F(FaceDetectorAlloc, SumAndScratchBuffers) {
  // The sum, squared sum, tilted sum and scratch buffer, one at a time.
  for (int k = 0; k < 4; ++k) {
    m_detector.FreeResources();
    std::vector<BoostFace> faces(1);
    testing::internal::CaptureStdout();
    failalloc::FailAfter(k);
    EXPECT_EQ(Detect(faces), 2) << "allocation " << k;
    failalloc::FailNone();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(failalloc::Failed()) << k;
    EXPECT_NE(printed.find("memory alloc fail: "), std::string::npos) << k;
    EXPECT_TRUE(faces.empty()) << k;
    ExpectRecovered();
  }
  // A failed AllocateResources leaves nothing behind.
  failalloc::FailAfter(2);
  testing::internal::CaptureStdout();
  EXPECT_EQ(m_detector.AllocateResources(100, 100), 0);
  testing::internal::GetCapturedStdout();
  failalloc::FailNone();
  EXPECT_EQ(m_detector.m_sum.pData, nullptr);
  EXPECT_EQ(m_detector.m_sqsum.pData, nullptr);
  ExpectRecovered();
}

TEST_F(FaceDetectorAlloc, ShellThatCannotBeBound) {
  // An unbound shell would find nothing: a failure, not a picture without faces.
  std::vector<BoostFace> faces(1);
  g_arrayCount = 0;
  g_arrayFailAt = 0;
  EXPECT_EQ(Detect(faces), 2);
  g_arrayFailAt = -1;
  EXPECT_GT(g_arrayCount, 0);
  EXPECT_TRUE(faces.empty());
  for (int32_t i = 0; i < m_detector.m_nThreadCount; ++i)
    EXPECT_EQ(m_detector.m_pShells[i].m_pCascade, nullptr) << i;
  ExpectRecovered();
}

TEST_F(FaceDetectorAlloc, ExceptionsEndTheDetectionAsAFailure) {
  // On a worker, its cycle still completes; on the detecting thread, the
  // detection still ends (m_bRunning cleared, the lock free).
  for (Throw mode : {Throw::kWorkers, Throw::kDetecting}) {
    std::vector<BoostFace> faces(1);
    EXPECT_EQ(Detect(faces, mode), 2);
    EXPECT_TRUE(faces.empty());
    EXPECT_TRUE(m_detector.m_rawFaces.empty());
    ExpectRecovered();
  }
}

TEST_F(FaceDetectorAlloc, TurnedCopiesWithoutMemory) {
  std::vector<BoostFace> faces;
  ASSERT_EQ(Detect(faces), 0);  // the upright buffers are in place
  ASSERT_EQ(faces.size(), 1u);
  // The first turned copy's buffer: the rotated search ends early and the
  // upright face stays.
  m_detector.SetRotateDegree(30);
  faces.clear();
  testing::internal::CaptureStdout();
  failalloc::FailAfter(0);
  EXPECT_EQ(Detect(faces), 0);
  failalloc::FailNone();
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(failalloc::Failed());
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_EQ(faces[0].nOrientation, kOrientationUpright);
  // A turned copy's sum images in the single-face search: failed, emptied.
  faces.assign(1, BoostFace{});
  int32_t result = -1;
  testing::internal::CaptureStdout();
  failalloc::FailAfter(0);
  bounded::Within("single face", [&] {
    result = m_detector.DetectGreyImage(faces, m_image.get(), nullptr, true);
  });
  failalloc::FailNone();
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(failalloc::Failed());
  EXPECT_EQ(result, 2);
  EXPECT_TRUE(faces.empty());
  bounded::Within("single face", [&] {
    result = m_detector.DetectGreyImage(faces, m_image.get(), nullptr, true);
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(faces.size(), 1u);
  // Workers throwing in their task loop: failed, emptied, shells unbound.
  bounded::Within("single face", [&] {
    g_throw = Throw::kWorkers;
    result = m_detector.DetectGreyImage(faces, m_image.get(), nullptr, true);
    g_throw = Throw::kNone;
  });
  EXPECT_EQ(result, 2);
  EXPECT_TRUE(faces.empty());
  for (int32_t i = 0; i < m_detector.m_nThreadCount; ++i)
    EXPECT_EQ(m_detector.m_pShells[i].m_pCascade, nullptr) << i;
  m_detector.SetRotateDegree(0);
  ExpectRecovered();
}

TEST_F(FaceDetectorAlloc, CascadeCopyCutShortLeavesTheDetectorUnloaded) {
  BoostFaceDetector copy(14);
  g_arrayCount = 0;
  g_arrayFailAt = 0;
  EXPECT_EQ(copy.SetCascadeFromDetector(m_detector), 0);
  g_arrayFailAt = -1;
  EXPECT_FALSE(copy.m_bCascadeLoaded);
  EXPECT_EQ(copy.SetCascadeFromDetector(m_detector), 1);
}

}  // namespace
