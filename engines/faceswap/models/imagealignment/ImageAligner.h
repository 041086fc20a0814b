// The homography between two photos of the same scene from their feature
// lists: nearest-descriptor matches over a k-d tree (ratio and many-to-one
// filters), a weighted RANSAC of 6000 four-point hypotheses on a worker
// pool, and the choice between a strict and a loose solution by fixed score
// thresholds, with an optional distortion check and a snap of near-identity
// results to the identity. Every homography maps a point of the first list's
// image into the second list's image, h8 = 1.
//
// The sample table is drawn on the calling thread before the workers start
// and the workers' results are reduced in worker order, so a result depends
// on the worker count only through the ties between the workers' ranges.
// One aligner must not be used from two threads at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// OpenCV's core first: FLANN's matrix names its types.
#include <opencv2/core.hpp>
// clang-format off
#include <opencv2/flann/defines.h>
#include <opencv2/flann/matrix.h>
// clang-format on

#include "engutil/image/QvImage.h"
#include "engutil/random/RandomGenerator.h"
#include "engutil/numerics/tqMatrix.h"
#include "faceswap/models/imagealignment/AlignmentRecords.h"
#include "faceswap/models/imagealignment/WorkerPool.h"

namespace yoska {

using engutil::QvImage;
using engutil::QvPoint;

using SIFTFeatureList = std::vector<SIFTFeature>;
using AlignmentFaceList = std::vector<AlignmentFaceInfo>;
using FeatureMatchList = std::vector<IA_FeatureMatchInfo>;

// The alignment settings, copied whole into the aligner.
struct HomographyParameter {
  // 10.5626 as stored (bit pattern 0x41290069).
  static constexpr float kDefaultLooseThreshold = 0x1.5200d2p+3f;

  HomographyParameter() = default;

  bool checkAlreadyAligned = false;  // snap a near-identity result to the identity
  float strictThreshold = 1.0f;      // strict bound on the squared error; also the inlier bound
  float strictRoiThreshold = 1.0f;   // strict bound for matches flagged in both regions
  float looseThreshold = kDefaultLooseThreshold;
  QvRect roi1 = {0, 0, 0, 0};  // region of the first image for the match flags
  QvRect roi2 = {0, 0, 0, 0};  // region of the second image
  bool checkDistortion = false;  // test a loose result for distortion
};
static_assert(HomographyParameter::kDefaultLooseThreshold > 10.5625f &&
                  HomographyParameter::kDefaultLooseThreshold < 10.5627f,
              "the loose bound is 10.5626, one step above 10.5625");

// One RANSAC worker's task: rows [firstSample, endSample) of the table, and
// the best strict and loose hypotheses of that range (scores start at 0).
struct IA_TParam_RansacIteration {
  const FeatureMatchList* matches = nullptr;
  const bool* flags = nullptr;  // per-match region flags, or null
  const SIFTFeatureList* features1 = nullptr;
  const SIFTFeatureList* features2 = nullptr;
  const int32_t* samples = nullptr;  // rows of 4 match numbers
  int32_t firstSample = 0;
  int32_t endSample = 0;
  float strictScore = 0.0f;
  float strictH[9] = {};
  float looseScore = 0.0f;
  float looseH[9] = {};
};

class ImageAligner {
 public:
  static constexpr int32_t kSampleRows = 6000;
  static constexpr int32_t kSampleSize = 4;

  // Settings at their defaults, the worker count of the processor.
  ImageAligner();

  // The alignment decision on the given matches (copied) or, when
  // `matches` is null, on the k-d tree matches of the two lists. 0 with H
  // written, or E_FAIL with H untouched. The face lists are not read.
  int32_t Align(const SIFTFeatureList& features1, const SIFTFeatureList& features2, const AlignmentFaceList& faces1,
                const AlignmentFaceList& faces2, float* H, const FeatureMatchList* matches, FeatureMatchList* inliers,
                const QvPoint2D32f* motion);
  // Align, then, when it succeeded, the debug images into dumpFolder: the
  // inliers drawn over both images, image1, and image2 warped into image1's
  // frame. E_FAIL at once, nothing computed, for a null name or folder.
  // Every call past that check uses up one number of the process-wide dump
  // counter, whether it succeeds or not.
  int32_t AlignEx(const SIFTFeatureList& features1, const SIFTFeatureList& features2, const AlignmentFaceList& faces1,
                  const AlignmentFaceList& faces2, float* H, const FeatureMatchList* matches,
                  FeatureMatchList* inliers, const QvPoint2D32f* motion, QvImage* image1, QvImage* image2,
                  const char* name1, const char* name2, const char* dumpFolder);
  // The number the next AlignEx past its name check writes.
  static int DumpNumber();

  // Features of both images (each with its own extractor), then Align. An
  // extraction's failure code is returned as it is.
  int32_t Align(QvImage* image1, QvImage* image2, float* H);
  static int32_t ExtractFeatures(QvImage* image, SIFTFeatureList& features);

  // Matches (i, nearest) of list-1 features whose two nearest list-2
  // descriptors (squared distances d1 <= d2) give d1 / d2 < 0.6 and
  // d1 < 0.333; a list-2 feature chosen more than twice loses all its
  // matches. 1 after matching; 0 for an empty list or a matrix that cannot
  // be had.
  int FeatureMatchingByKDTree(const QvPoint2D32f* motion, const SIFTFeatureList& features1,
                              const SIFTFeatureList& features2, FeatureMatchList& matches);
  static int FeatureMatchingByGlobalMV(const QvPoint2D32f*, const SIFTFeatureList&, const SIFTFeatureList&,
                                       FeatureMatchList&) {
    return 1;
  }
  // The descriptors as rows of a 16-byte aligned matrix and the positions
  // plus `offset`; whatever the pointers held is freed first. 1, or 0 with
  // both null.
  static int CreateKdTreeDescriptorMatrix(cvflann::Matrix<float>** matrix, QvPoint2D32f** positions,
                                          const SIFTFeatureList& features, const QvPoint2D32f& offset);
  static void ReleaseKdTreeDescriptorMatrix(cvflann::Matrix<float>** matrix, QvPoint2D32f** positions);

  // The RANSAC over `count` matches (4 at least). Both scores are written
  // (0 when no hypothesis counted); an H only when its score rose above 0.
  void RANSAC2GetHomography(int count, const FeatureMatchList& matches, const bool* flags,
                            const SIFTFeatureList& features1, const SIFTFeatureList& features2, float* strictScore,
                            float* strictH, float* looseScore, float* looseH);
  // The decision without the near-identity snap: the strict result when
  // its score passes (inliers refilled), else the loose one (inliers
  // untouched). A distortion rejection writes the identity into H.
  bool DetermineHomography(const SIFTFeatureList& features1, const SIFTFeatureList& features2,
                           const FeatureMatchList& matches, const bool* flags, float* H, float* strictScore,
                           float* looseScore, FeatureMatchList* inliers);

  // True when H maps the 800-pixel square to a convex quadrangle whose
  // edges turn by less than 135 degrees and whose sides keep a ratio
  // below 10.
  static bool CheckHomographyDistortion(const float* H);
  // Least-squares homography of all the matches (for fewer than 4 one that
  // maps them exactly); the identity without matches or for a solution
  // without a usable last entry. The second form uses the caller's buffers:
  // a (2N x 9), s (9), u (2N x 2N, or null), vt (81).
  static void MatchFeaturesToHomography(const SIFTFeatureList& features1, const SIFTFeatureList& features2,
                                        const FeatureMatchList& matches, float* H);
  static void MatchFeaturesToHomography(const SIFTFeatureList& features1, const SIFTFeatureList& features2,
                                        const FeatureMatchList& matches, float* H, float* a, float* s, float* u,
                                        float* vt);

  // The strict inliers under H when their weights sum above 25, else the
  // loose ones when above 10, else `inliers` as it was; inlierFlags[k] the
  // flag of the k-th output match when both flag arrays are given.
  void PickUpInliers(const SIFTFeatureList& features1, const SIFTFeatureList& features2, const float* H,
                     const FeatureMatchList& matches, const bool* flags, FeatureMatchList& inliers,
                     bool* inlierFlags) const;
  // The matches, in order, whose squared error under H is below `bound`.
  static void CollectInliers(const SIFTFeatureList& features1, const SIFTFeatureList& features2,
                             const FeatureMatchList& matches, const float* H, FeatureMatchList& inliers, float bound);
  static float GetProjectionDistance(const SIFTFeature& feature1, const SIFTFeature& feature2, const float* H);
  static bool IsAlreadAligned(const float* H);
  // The weight of a match: the smaller weight when either feature lies in
  // a body region, else the larger.
  static float MatchWeight(const SIFTFeature& feature1, const SIFTFeature& feature2);
  // Per-match region flags, or null when a region is empty.
  bool* CreateMatchFlags(const SIFTFeatureList& features1, const SIFTFeatureList& features2,
                         const FeatureMatchList& matches) const;

  // Both images side by side, 60 pixels apart, with the first maxCount
  // matches (all for a negative one) numbered and joined and the face
  // boxes; null when the canvas cannot be had. The caller releases it.
  QvImage* MakeMatchingImage(const SIFTFeatureList& features1, const SIFTFeatureList& features2,
                             const AlignmentFaceList& faces1, const AlignmentFaceList& faces2, const QvImage* image1,
                             const QvImage* image2, const FeatureMatchList& matches, const bool* flags, int maxCount);
  void DrawMatchingPair(QvImage* image, QvPoint p1, QvPoint p2, int number, const bool* flag);
  // The image with every feature as a disc coloured by its weight and the
  // face boxes, saved to path; nothing for a null image or path.
  static void DumpFeatureWeight(const SIFTFeatureList& features, const AlignmentFaceList& faces, const QvImage* image,
                                const char* path);
  // A path's file name without its last extension.
  static std::string NameStem(const char* path);

  // count pairwise distinct numbers below bound from m_random; nothing for
  // a null out, and nothing when there are fewer than count numbers.
  void GetSeperateRandomNumbers(int* out, int count, int bound);
  // c and d strictly on opposite sides of the line through a and b.
  static bool IsSplit(const QvPoint2D32f& a, const QvPoint2D32f& b, const QvPoint2D32f& c, const QvPoint2D32f& d);
  // The signed turn from u to v in degrees, in [-180, 180]; 0 for a zero
  // vector.
  static float GetRotationDegree(const QvPoint2D32f& u, const QvPoint2D32f& v);

  void InitWorkThreads();
  void DoMultiThreadProcess();
  void UnInitWorkThreads();
  // One worker's range of hypotheses; 1.
  int Proc_RansacIteration(IA_TParam_RansacIteration* task);

  // The sample table of the last RANSAC run.
  const std::vector<int32_t>& Samples() const { return m_samples; }

  HomographyParameter m_param;
  engutil::RandomGenerator m_random;
  int32_t m_nThreadCount = 1;

 private:
  // What an alignment decided: its matches with their flags, the chosen
  // matrix before any snap and both scores.
  struct Decision {
    FeatureMatchList matches;
    engutil::TqAutoPtr<bool> flags;
    float result[9] = {};
    float strictScore = 0.0f;
    float looseScore = 0.0f;
  };
  // Align, keeping what it decided.
  int32_t AlignKeeping(const SIFTFeatureList& features1, const SIFTFeatureList& features2, float* H,
                       const FeatureMatchList* matches, FeatureMatchList* inliers, const QvPoint2D32f* motion,
                       Decision& decision);
  static void RunTask(void* owner, void* task);
  static constexpr int32_t kTaskRansac = 1;

  std::vector<int32_t> m_samples;
  TWorkerPool<kTaskRansac, &ImageAligner::RunTask> m_pool;
};

}  // namespace yoska
