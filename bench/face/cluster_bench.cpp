// The face grouping's merge passes over the faces of 100 and 400 photos
// (132 and 525 faces, as the analysis finds them; 40 photos in the smoke
// pass): the in-folder stage (LBP only) and then the final stage over its
// groups (LBP, SIFT and the second SIFT pass, with the unimportant faces'
// bundles and the variances), with distance matrices filled by rule
// (clustering/tests/SyntheticBatch.h: a few people over days of photos).
// Ours keeps every pair's measure between merges; the peer is the plain
// loop that measures every pair of groups again after each merge
// (clustering/tests/EveryPairMerge.h); no library merges by these rules.
// Both run on the same matrices, the side that goes first taking turns, 3
// turns (medians); every group of both sides is compared field by field,
// and the run fails when one differs. The matrices' filling is not timed.
//
// BM_FinalSIFTMatrix times that filling's keypoint half, the final stage's
// every-pair SIFT matrix over the same 132 and 525 faces (40 in the smoke
// pass), each face 110 ... 220 descriptors (the portrait of the features
// tests yields 166) on whole positions, as the stored form keeps them:
// the distance calculator on 1 and on 4 workers against the distance
// taken one candidate at a time (features/tests/ReferenceSIFT.h), the way
// it was first written, on the caller's thread, the side that goes first
// taking turns; every element is compared bit for bit and the run fails
// when one differs. Medians of 3 turns.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "BenchSize.h"
#include "MedianMs.h"
#include "face/clustering/tests/EveryPairMerge.h"
#include "face/clustering/tests/SyntheticBatch.h"
#include "face/features/tests/ReferenceSIFT.h"
#include "face/tests/FakeFaceRecog.h"

namespace clusterbench {

using namespace face;

bool SameGroups(const std::vector<CFaceGroup>& a, const std::vector<CFaceGroup>& b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k) {
    const CFaceGroup &x = a[k], &y = b[k];
    if (x.face_indices != y.face_indices || x.face_ids != y.face_ids || x.group_type != y.group_type ||
        x.group_pose != y.group_pose || x.min_time != y.min_time || x.max_time != y.max_time ||
        std::memcmp(&x.group_variance, &y.group_variance, sizeof(float)) != 0 ||
        x.group_tolerance != y.group_tolerance || x.similarity_ratio != y.similarity_ratio ||
        x.stop_merge != y.stop_merge || x.is_duplicate != y.is_duplicate)
      return false;
  }
  return true;
}

// One stage on a fresh unit; the groups it leaves and its milliseconds.
struct Stage {
  std::vector<CFaceGroup> groups;
  double ms = 0;
};

Stage RunStage(FakeFaceRecog& engine, int faces, int photos, bool final, const std::vector<CFaceGroup>& start,
               bool plain) {
  Stage out;
  auto unit = syntheticbatch::MakeUnit(engine, faces, 400, final);
  if (!unit) return out;
  if (final) {
    // The final stage starts from the in-folder groups, as the driver loads
    // them.
    unit->m_groups = start;
    for (CFaceGroup& g : unit->m_groups) {
      g.stop_merge = g.group_type == 2;
      if (g.group_type != 2) g.group_type = 0;
    }
    unit->m_nThresholdSet = 1;
  } else {
    unit->SetToleranceInFolder(photos);
    unit->m_nThresholdSet = 0;
    unit->InitCluster();
  }
  const FC_ClusterType type = final ? FC_LBP_THEN_SIFT : FC_LBP_ONLY;
  const auto begin = std::chrono::steady_clock::now();
  if (plain)
    everypair::Cluster(*unit, type);
  else
    unit->Cluster(type);
  if (final) {
    unit->ArrangeUnimportantFace();
    unit->ComputeGroupVariance();
  }
  out.ms = panoramabench::MsSince(begin);
  out.groups = unit->m_groups;
  return out;
}

void BM_FaceGrouping(benchmark::State& state) {
  const int photos = retouchbench::Sized(int(state.range(0)), 40);
  const int faces = retouchbench::Sized(int(state.range(1)), 52);
  char folder[] = "/tmp/vx_cluster_bench_XXXXXX";
  if (!mkdtemp(folder)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  FakeFaceRecog engine(folder);
  engine.clusterType = FC_LBP_THEN_SIFT;
  const int turns = retouchbench::Iterations(3);
  std::vector<double> ours[2], plain[2];
  bool same = true;
  size_t groupCount = 0;
  for (auto _ : state) {
    for (int turn = 0; turn < turns; ++turn) {
      Stage s[2][2];  // [plain][final]
      for (int k = 0; k < 2; ++k) {
        const bool side = (turn + k) % 2 == 1;
        s[side][0] = RunStage(engine, faces, photos, false, {}, side);
        s[side][1] = RunStage(engine, faces, photos, true, s[side][0].groups, side);
      }
      for (int stage = 0; stage < 2; ++stage) {
        ours[stage].push_back(s[0][stage].ms);
        plain[stage].push_back(s[1][stage].ms);
        same = same && SameGroups(s[0][stage].groups, s[1][stage].groups);
      }
      groupCount = s[0][1].groups.size();
    }
  }
  std::string rm = std::string("rm -rf ") + folder;
  if (std::system(rm.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", folder);
  const double inOurs = panoramabench::Median(ours[0]), inPlain = panoramabench::Median(plain[0]);
  const double finOurs = panoramabench::Median(ours[1]), finPlain = panoramabench::Median(plain[1]);
  state.counters["photos"] = photos;
  state.counters["faces"] = faces;
  state.counters["in_folder_ms"] = inOurs;
  state.counters["in_folder_plain_ms"] = inPlain;
  state.counters["final_ms"] = finOurs;
  state.counters["final_plain_ms"] = finPlain;
  state.counters["ratio"] = (inOurs + finOurs) / (inPlain + finPlain);
  std::printf("face grouping, %d photos (%d faces, %zu final groups): in folder ours %.1f ms, every pair again "
              "%.1f ms; final ours %.1f ms, every pair again %.1f ms; both stages %.2f of the peer; groups %s\n",
              photos, faces, groupCount, inOurs, inPlain, finOurs, finPlain, (inOurs + finOurs) / (inPlain + finPlain),
              same ? "the same" : "DIFFER");
  if (!same) state.SkipWithError("the two sides' groups differ");
}

// Keypoint sets as the analysis leaves them: whole positions inside the
// face, each descriptor normalised and clamped as the extractor does.
std::vector<FaceSIFT> KeypointFaces(int faces) {
  std::mt19937 random(5250);
  std::uniform_int_distribution<int> count(110, 220), position(11, 84);
  std::uniform_real_distribution<float> value(0.0f, 1.0f);
  std::vector<FaceSIFT> set(static_cast<size_t>(faces));
  for (FaceSIFT& f : set) {
    const int n = count(random);
    for (int i = 0; i < n; ++i) {
      SIFTRecord r{float(position(random)), float(position(random)), 1 + i % 3, 1, {}};
      for (float& d : r.descriptor) d = value(random) * value(random);
      FaceSIFT::NormalizeFeatureDescriptor(r.descriptor);
      f.records.push_back(r);
    }
  }
  return set;
}

void BM_FinalSIFTMatrix(benchmark::State& state) {
  const int faces = retouchbench::Sized(int(state.range(0)), 40);
  const int turns = retouchbench::Iterations(3);
  const std::vector<FaceSIFT> made = KeypointFaces(faces);
  auto copy = [&made](std::vector<FaceSIFT>& to) {
    to = std::vector<FaceSIFT>(made.size());
    for (size_t k = 0; k < made.size(); ++k) to[k].records = made[k].records;
  };
  CBottomTriangleMatrix<float> matrix;
  if (!matrix.Allocate(uint32_t(faces))) {
    state.SkipWithError("no memory for the matrix");
    return;
  }
  const uint64_t elements = CBottomTriangleMatrix<float>::ElementCount(uint32_t(faces));
  std::vector<float> expected(elements);
  std::vector<double> oneCandidate, workers[2];
  bool same = true;
  auto reference = [&] {
    std::vector<FaceSIFT> set;
    copy(set);
    const auto begin = std::chrono::steady_clock::now();
    for (FaceSIFT& f : set) f.Transform();
    for (uint32_t i = 1, e = 0; i < uint32_t(faces); ++i)
      for (uint32_t j = 0; j < i; ++j) expected[e++] = facetest::ReferenceSIFTDistance(set[i], set[j]);
    for (FaceSIFT& f : set) f.FreeMemory();
    oneCandidate.push_back(panoramabench::MsSince(begin));
  };
  auto ours = [&](int w) {
    std::vector<FaceSIFT> set;
    copy(set);
    CFaceDistanceCalculator calc;
    calc.Setup(nullptr, &matrix, w == 0 ? 1 : 4, 0);
    for (FaceSIFT& f : set) calc.m_siftList.push_back(&f);
    const auto start = std::chrono::steady_clock::now();
    calc.CalcSIFTDist();
    workers[w].push_back(panoramabench::MsSince(start));
  };
  for (auto _ : state) {
    for (int turn = 0; turn < turns; ++turn) {
      // The side that goes first takes turns; ours is compared with the
      // reference of the same turn.
      if (turn % 2 == 0) reference();
      for (int w = 0; w < 2; ++w) {
        ours(w);
        if (turn % 2 == 1 && w == 0) reference();
        same = same && std::memcmp(matrix.m_pData, expected.data(), elements * sizeof(float)) == 0;
      }
    }
  }
  const double before = panoramabench::Median(oneCandidate);
  const double one = panoramabench::Median(workers[0]), four = panoramabench::Median(workers[1]);
  state.counters["faces"] = faces;
  state.counters["one_candidate_ms"] = before;
  state.counters["ours_1_ms"] = one;
  state.counters["ours_4_ms"] = four;
  state.counters["ratio"] = one / before;
  std::printf("final SIFT matrix, %d faces (%llu pairs): one candidate at a time, 1 thread %.1f ms; ours 1 worker "
              "%.1f ms (%.2f), 4 workers %.1f ms; elements %s\n",
              faces, static_cast<unsigned long long>(elements), before, one, one / before, four,
              same ? "the same to the bit" : "DIFFER");
  if (!same) state.SkipWithError("the matrices differ");
}

}  // namespace clusterbench

BENCHMARK(clusterbench::BM_FaceGrouping)->Args({100, 132})->Args({400, 525})->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(clusterbench::BM_FinalSIFTMatrix)->Arg(132)->Arg(525)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
