// A worker of the face detector running out of memory mid-scan: the pass
// still completes, the detection answers 2 with an emptied list, and the
// next detection on the same workers succeeds. Allocations fail only on
// threads other than the test's own while the switch is on.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "FaceDetectorKit.h"

namespace {

std::atomic<bool> g_failOffMainThread{false};
thread_local bool t_mainThread = false;

}  // namespace

namespace {

void* Allocate(size_t bytes) noexcept {
  if (g_failOffMainThread && !t_mainThread) return nullptr;
  return std::malloc(bytes ? bytes : 1);
}

}  // namespace

// Every plain form, so that what one form allocates any form frees (the
// compiler, seeing allocations inlined from the library end in free, cannot
// tell that they pair).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t bytes) {
  if (void* block = Allocate(bytes)) return block;
  throw std::bad_alloc();
}
void* operator new[](size_t bytes) { return operator new(bytes); }
void* operator new(size_t bytes, const std::nothrow_t&) noexcept { return Allocate(bytes); }
void* operator new[](size_t bytes, const std::nothrow_t&) noexcept { return Allocate(bytes); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete[](void* block, size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

namespace {

using namespace photo;

TEST(FaceDetectorWorkers, HitAppendOutOfMemoryFailsTheDetection) {
  t_mainThread = true;
  for (int workers : {1, 4}) {
    facekit::WorkerCount count(workers);
    facekit::CascadeTree tree;
    tree.Write(facekit::AcceptAll({2}));
    BoostFaceDetector d;
    tree.Initialize(d);
    ASSERT_TRUE(d.m_bCascadeAttached);
    facekit::Image image = facekit::NoiseWithSquares(120, 100, {});
    std::vector<BoostFace> faces(2);
    faces.reserve(64);
    g_failOffMainThread = true;
    const int result = d.DetectGreyImage(faces, image.get());
    g_failOffMainThread = false;
    EXPECT_EQ(result, 2) << workers;
    EXPECT_TRUE(faces.empty()) << workers;
    EXPECT_TRUE(d.m_rawFaces.empty());
    EXPECT_TRUE(d.m_pendingScales.empty());
    EXPECT_EQ(d.DetectGreyImage(faces, image.get()), 0) << workers;
    EXPECT_FALSE(faces.empty()) << workers;
  }
}

}  // namespace
