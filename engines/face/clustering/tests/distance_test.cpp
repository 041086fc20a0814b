// The pairwise distance calculator: the matrix layout, how work is dealt
// to the workers, the sparse face of a pair, the LBP and SIFT matrices
// against the pairwise distances on several worker counts, a worker whose
// thread does not start, the keypoint matrix bit for bit against the
// distance taken one candidate at a time, and the calculations it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "SyntheticFace.h"
#include "ReferenceSIFT.h"
#include "SyntheticSIFT.h"
#include "face/clustering/FaceRecogShare.h"

using namespace face;

namespace distancetest {

// Owned 96 x 96 histograms of synthetic faces.
struct Faces {
  explicit Faces(int n, uint32_t seed) : lbp(static_cast<size_t>(n)) {
    std::mt19937 random(seed);
    for (CLBP& f : lbp) {
      f.SetSize(96, 96);
      f.AllocBuffer();
      f.Calc_LBP_Histogram(facetest::SyntheticFace(random).data());
    }
  }
  ~Faces() {
    for (CLBP& f : lbp) f.FreeBuffer();
  }
  std::vector<CLBP*> Pointers() {
    std::vector<CLBP*> list;
    for (CLBP& f : lbp) list.push_back(&f);
    return list;
  }
  std::vector<CLBP> lbp;
};

std::vector<float> LBPMatrix(Faces& faces, int32_t threads, CFaceDistanceCalculator::StartWorkerFn start = nullptr) {
  CBottomTriangleMatrix<float> matrix;
  EXPECT_TRUE(matrix.Allocate(static_cast<uint32_t>(faces.lbp.size())));
  CFaceDistanceCalculator calc;
  calc.Setup(&matrix, nullptr, threads, 0);
  calc.SetStartWorker(start);
  calc.m_lbpList = faces.Pointers();
  calc.CalcDist();
  const uint64_t count = CBottomTriangleMatrix<float>::ElementCount(matrix.m_nSize);
  return std::vector<float>(matrix.m_pData, matrix.m_pData + count);
}

std::atomic<int> g_starts{0};

int CountingStart(engutil::PThreadControl& control, engutil::PThreadFunction body, void* record, int32_t) {
  ++g_starts;
  return control.CreateThreadRun(body, record);
}

// Worker 1 never gets a thread.
int FailSecondStart(engutil::PThreadControl& control, engutil::PThreadFunction body, void* record, int32_t worker) {
  return worker == 1 ? EAGAIN : control.CreateThreadRun(body, record);
}

void RandomSIFT(FaceSIFT& f, uint32_t seed, int count) {
  std::mt19937 random(seed);
  facetest::RandomSIFTSet(f, random, count);
}

// A keypoint set of `count` descriptors with what the distance must treat
// alike whatever order it works in: whole and fractional positions, a
// neighbour exactly 18 px away (no candidate) or just inside, a repeated
// descriptor 1 px away (a tie with the best), sparse descriptors, and
// values over the whole range. A set made from `like` (same count) moves
// its positions and values a little, so that many descriptors match.
void VariedSIFT(FaceSIFT& f, uint32_t seed, int count, const std::vector<SIFTRecord>* like = nullptr) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> whole(10, 85), kind(0, 9), nudge(-1, 1);
  std::uniform_real_distribution<float> fraction(10.0f, 85.0f), value(0.0f, 0.3f), noise(0.9f, 1.1f);
  for (int i = 0; i < count; ++i) {
    SIFTRecord r{float(whole(random)), float(whole(random)), 1, 1, {}};
    for (float& d : r.descriptor) d = value(random);
    const int k = kind(random);
    if (like) {
      r = (*like)[size_t(i)];
      r.x += float(nudge(random));
      r.y += float(nudge(random));
      for (float& d : r.descriptor) d = std::min(d * noise(random), 0.3f);
    } else if (k <= 2) {
      r.x = fraction(random);
      r.y = fraction(random);
    } else if (k == 3 && i > 0) {
      r = f.records.back();
      r.x += i % 2 ? 18.0f : 17.9f;
    } else if (k == 4 && i > 0) {
      r = f.records.back();
      r.y += 1.0f;
    } else if (k == 5) {
      for (int d = 0; d < kSIFTDescriptorLength; ++d)
        if (d % 7 != 0) r.descriptor[d] = 0.0f;
    }
    f.records.push_back(r);
  }
}

}  // namespace distancetest

using namespace distancetest;

TEST(BottomTriangleMatrix, LayoutAndDiagonal) {
  CBottomTriangleMatrix<float> m;
  ASSERT_TRUE(m.Allocate(5));
  EXPECT_EQ(m.m_nSize, 5u);
  EXPECT_EQ(CBottomTriangleMatrix<float>::Index(3, 1), 4u);
  EXPECT_EQ(CBottomTriangleMatrix<float>::Index(1, 3), 4u);
  EXPECT_EQ(CBottomTriangleMatrix<float>::Index(1, 0), 0u);
  EXPECT_EQ(CBottomTriangleMatrix<float>::Index(4, 3), 9u);
  m.m_diagonal = -2.5f;
  m.Set(3, 1, 42.0f);
  EXPECT_EQ(m.m_pData[4], 42.0f);
  EXPECT_EQ(m.Get(1, 3), 42.0f);
  EXPECT_EQ(m.Get(2, 2), -2.5f);
  // 64-bit positions past the 32-bit form's range.
  EXPECT_EQ(CBottomTriangleMatrix<float>::Index(70000, 69999), 70000ull * 69999 / 2 + 69999);
  EXPECT_EQ(CBottomTriangleMatrix<float>::ElementCount(0), 0u);
  EXPECT_EQ(CBottomTriangleMatrix<float>::ElementCount(3000), 4498500u);
  m.Release();
  EXPECT_EQ(m.m_nSize, 0u);
  EXPECT_EQ(m.m_pData, nullptr);
  // A size whose storage lies beyond the address space is refused, not wrapped.
  EXPECT_FALSE(m.Allocate(UINT32_MAX));
  EXPECT_EQ(m.m_nSize, 0u);
  EXPECT_EQ(m.m_pData, nullptr);
}

TEST(IndexMemoryManager, NewBlockOnlyWhenTheRequestDoesNotFit) {
  IndexMemoryManager store;
  ASSERT_EQ(store.m_blocks.size(), 1u);
  uint16_t* first = store.RequestMemory(IndexMemoryManager::kBlockValues);
  EXPECT_EQ(first, store.m_blocks[0].get());
  store.IncreaseElementCount(IndexMemoryManager::kBlockValues - 10);
  EXPECT_EQ(store.RequestMemory(10), store.m_blocks[0].get() + IndexMemoryManager::kBlockValues - 10);
  EXPECT_EQ(store.m_blocks.size(), 1u);
  uint16_t* second = store.RequestMemory(11);
  ASSERT_EQ(store.m_blocks.size(), 2u);
  EXPECT_EQ(second, store.m_blocks[1].get());
  EXPECT_EQ(store.m_nUsed, 0);
}

TEST(DistanceCalculator, PairsDealtRoundRobin) {
  TParam_CalcDist records[3];
  CFaceDistanceCalculator::DealPairs(4, records, 3);
  using P = std::pair<uint16_t, uint16_t>;
  EXPECT_EQ(records[0].pairs, (std::vector<P>{{0, 1}, {1, 2}}));
  EXPECT_EQ(records[1].pairs, (std::vector<P>{{0, 2}, {1, 3}}));
  EXPECT_EQ(records[2].pairs, (std::vector<P>{{0, 3}, {2, 3}}));
  TParam_CalcDist many[8];
  CFaceDistanceCalculator::DealPairs(3, many, 8);
  for (int k = 3; k < 8; ++k) EXPECT_TRUE(many[k].pairs.empty());
}

TEST(DistanceCalculator, NoPairsStartsAndClosesWorkersOnly) {
  for (int n : {0, 1}) {
    Faces faces(n, 3);
    CBottomTriangleMatrix<float> matrix;
    ASSERT_TRUE(matrix.Allocate(4));
    for (int k = 0; k < 6; ++k) matrix.m_pData[k] = -1.0f;
    CFaceDistanceCalculator calc;
    calc.Setup(&matrix, nullptr, 3, 0);
    calc.SetStartWorker(&CountingStart);
    calc.m_lbpList = faces.Pointers();
    g_starts = 0;
    calc.CalcDist();
    EXPECT_EQ(g_starts.load(), 6) << n << " faces: both phases start every worker";
    for (int k = 0; k < 6; ++k) EXPECT_EQ(matrix.m_pData[k], -1.0f);
    EXPECT_EQ(calc.m_pControls, nullptr);
    EXPECT_EQ(calc.m_pNonZeroCounts, nullptr);
  }
}

TEST(DistanceCalculator, EqualNonZeroCountsUseTheLaterFace) {
  CLBP a, b;
  for (CLBP* f : {&a, &b}) {
    f->SetSize(96, 96);
    f->AllocBuffer();
    f->ZeroBuffer();
  }
  a.histogram[0] = 9, a.histogram[5] = 9;  // two bins each, different totals
  b.histogram[5] = 1, b.histogram[7] = 3;
  const uint16_t listA[] = {0, 5}, listB[] = {5, 7};
  const float viaB = CLBP::LBP_Distance_Fast(b, a, 2, listB);
  ASSERT_NE(viaB, CLBP::LBP_Distance_Fast(a, b, 2, listA));
  CBottomTriangleMatrix<float> matrix;
  ASSERT_TRUE(matrix.Allocate(2));
  CFaceDistanceCalculator calc;
  calc.Setup(&matrix, nullptr, 1, 0);
  calc.m_lbpList = {&a, &b};
  calc.CalcDist();
  EXPECT_EQ(matrix.Get(1, 0), viaB);
  a.FreeBuffer();
  b.FreeBuffer();
}

// Under the thread checker, whose findings are the workers' hand-overs over
// the shared lists and matrix, 64 faces give each of 8 workers hundreds of
// pairs; the other passes take 200.
TEST(DistanceCalculator, LBPMatrixIsThePairwiseDistanceOnAnyWorkerCount) {
#if defined(__SANITIZE_THREAD__)
  constexpr uint32_t kFaces = 64;
#else
  constexpr uint32_t kFaces = 200;
#endif
  Faces faces(kFaces, 11);
  const std::vector<float> one = LBPMatrix(faces, 1);
  for (uint32_t i = 1; i < kFaces; ++i)
    for (uint32_t j = 0; j < i; ++j) {
      const float full = CLBP::LBP_Distance(faces.lbp[i], faces.lbp[j], INT_MAX);
      ASSERT_NEAR(one[CBottomTriangleMatrix<float>::Index(i, j)], full, 1e-3f * full) << i << ", " << j;
    }
  for (int threads : {3, 8}) {
    const std::vector<float> many = LBPMatrix(faces, threads);
    EXPECT_EQ(0, std::memcmp(one.data(), many.data(), one.size() * sizeof(float))) << threads << " workers";
  }
  // A worker without a thread: its share runs on the calling thread.
  const std::vector<float> failed = LBPMatrix(faces, 3, &FailSecondStart);
  EXPECT_EQ(0, std::memcmp(one.data(), failed.data(), one.size() * sizeof(float)));
}

TEST(DistanceCalculator, SIFTMatrixIsThePairwiseDistanceAndReleasesMatchForms) {
  constexpr int kFaces = 12;  // face 3 without descriptors
  std::vector<FaceSIFT> features(kFaces), reference(kFaces);
  for (int k = 0; k < kFaces; ++k) {
    RandomSIFT(features[k], 100 + k, k == 3 ? 0 : 5 + k % 7);
    RandomSIFT(reference[k], 100 + k, k == 3 ? 0 : 5 + k % 7);
  }
  for (int threads : {1, 4}) {
    for (auto start : {CFaceDistanceCalculator::StartWorkerFn{nullptr}, &FailSecondStart}) {
      for (int k = 0; k < kFaces; ++k) {
        features[k].~FaceSIFT();
        new (&features[k]) FaceSIFT;
        RandomSIFT(features[k], 100 + k, k == 3 ? 0 : 5 + k % 7);
      }
      CBottomTriangleMatrix<float> matrix;
      ASSERT_TRUE(matrix.Allocate(kFaces));
      CFaceDistanceCalculator calc;
      calc.Setup(nullptr, &matrix, threads, 0);
      calc.SetStartWorker(start);
      for (FaceSIFT& f : features) calc.m_siftList.push_back(&f);
      calc.CalcSIFTDist();
      for (int i = 1; i < kFaces; ++i)
        for (int j = 0; j < i; ++j)
          EXPECT_EQ(matrix.Get(i, j), FaceSIFT::CalculateSIFTDistance(reference[j], reference[i]))
              << threads << " workers, " << i << ", " << j;
      for (const FaceSIFT& f : features) {
        EXPECT_EQ(f.transformed, &f != &features[3]);
        EXPECT_EQ(f.matchDescriptors, nullptr);
        EXPECT_EQ(f.matchX, nullptr);
      }
    }
  }
}

// Sets of every size about the four-wide steps and beyond the 512 kept
// on the stack, each beside a close copy of itself, a few with positions
// off the face or not a number: every element of the
// matrix, on one worker and on four, is the one-candidate-at-a-time
// distance to the bit (a NaN of a NaN position being any NaN).
TEST(DistanceCalculator, SIFTMatrixEqualsTheDistanceTakenOneCandidateAtATime) {
  const std::vector<int> sizes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 31, 64, 97, 150, 300, 511, 513, 600};
  const size_t n = sizes.size() * 2;
  auto make = [&sizes](std::vector<FaceSIFT>& set) {
    for (size_t k = 0; k < sizes.size(); ++k) {
      VariedSIFT(set[2 * k], uint32_t(700 + k), sizes[k]);
      const std::vector<SIFTRecord> original = set[2 * k].records;
      VariedSIFT(set[2 * k + 1], uint32_t(900 + k), sizes[k], &original);
      // Positions off the face (beyond the rows the search keeps), a NaN
      // and infinities (whose difference is NaN) on a few sets: every
      // descriptor is then read, as the test of each position decides.
      if (sizes[k] > 2 && k % 3 == 1) set[2 * k].records[1].y = k % 2 ? -4.5f : 300.0f;
      if (sizes[k] > 2 && k % 5 == 3) set[2 * k + 1].records[2].x = std::nanf("");
      if (sizes[k] > 2 && k % 5 == 1) {
        // Descriptor 0 of the one and 0 and 1 of the other, rows apart:
        // two candidates, whose dx is inf - inf.
        set[2 * k].records[0].x = INFINITY;
        for (int d : {0, 1}) {
          set[2 * k + 1].records[size_t(d)].x = INFINITY;
          set[2 * k + 1].records[size_t(d)].y = set[2 * k].records[0].y < 47.5f ? 84.0f : 10.0f;
        }
      }
    }
  };
  std::vector<FaceSIFT> reference(n);
  make(reference);
  for (FaceSIFT& f : reference) f.Transform();
  std::vector<float> expected;
  for (uint32_t i = 1; i < n; ++i)
    for (uint32_t j = 0; j < i; ++j) expected.push_back(facetest::ReferenceSIFTDistance(reference[j], reference[i]));
  size_t matched = 0;
  for (float d : expected) matched += d < 100.0f;
  ASSERT_GT(matched, expected.size() / 2);  // the sets do match: the rules are at work
  for (int threads : {1, 4}) {
    std::vector<FaceSIFT> features(n);
    make(features);
    CBottomTriangleMatrix<float> matrix;
    ASSERT_TRUE(matrix.Allocate(uint32_t(n)));
    CFaceDistanceCalculator calc;
    calc.Setup(nullptr, &matrix, threads, 0);
    for (FaceSIFT& f : features) calc.m_siftList.push_back(&f);
    calc.CalcSIFTDist();
    for (uint32_t i = 1, e = 0; i < n; ++i)
      for (uint32_t j = 0; j < i; ++j, ++e) {
        const float got = matrix.Get(i, j);
        // A NaN's sign is the compiler's to choose: any NaN is the same NaN.
        ASSERT_TRUE(std::memcmp(&got, &expected[e], sizeof(float)) == 0 ||
                    (std::isnan(got) && std::isnan(expected[e])))
            << threads << " workers, faces of " << sizes[i / 2] << " and " << sizes[j / 2] << " descriptors: " << got
            << " against " << expected[e];
      }
  }
}

TEST(DistanceCalculator, RefusesWithoutStorageOrBeyondSixteenBitIndices) {
  Faces faces(3, 5);
  CBottomTriangleMatrix<float> matrix;
  ASSERT_TRUE(matrix.Allocate(2));
  matrix.m_pData[0] = -1.0f;
  CFaceDistanceCalculator calc;
  calc.Setup(&matrix, nullptr, 2, 0);
  calc.m_lbpList = faces.Pointers();  // three faces, storage for two
  calc.CalcDist();
  EXPECT_EQ(matrix.m_pData[0], -1.0f);
  calc.Setup(nullptr, nullptr, 2, 0);
  calc.CalcDist();  // no matrix at all
  calc.CalcSIFTDist();

  // 65 536 faces: the matrix claims the size, the calculator writes nothing.
  matrix.m_nSize = 65536;
  calc.Setup(&matrix, nullptr, 2, 0);
  calc.m_lbpList.assign(65536, &faces.lbp[0]);
  calc.CalcDist();
  EXPECT_EQ(matrix.m_pData[0], -1.0f);
  EXPECT_EQ(calc.m_pControls, nullptr);
  matrix.m_nSize = 2;
}
