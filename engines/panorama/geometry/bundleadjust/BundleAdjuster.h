// Rotation and focal length of every image of a panorama from its verified
// pairs. Pairs are added one at a time; matched feature points are chained
// into global key points (world directions from the common centre), and
// each step re-solves all cameras and points (BA_Solver with the camera
// model of CameraModel.h). A step that leaves the focal lengths
// inconsistent is silently undone. A stack of snapshots lets incremental
// stitching take back its last images.
//
// The adjuster writes fFocalRatio and fRotation of the images it is given
// and the pGlobalKeypoint links of their feature points; it owns only its
// global key points, saved copies and snapshots. Invariant: a feature's
// pGlobalKeypoint is null or the point whose projection list holds it.
// One thread at a time.
#pragma once

#include <vector>

#include "panorama/geometry/bundleadjust/CameraModel.h"
#include "panorama/geometry/bundleadjust/SparseMatrix.h"
#include "panorama/include/PanoramaRecords.h"

namespace panorama {

struct KeypointProjection {
  ImageInfo* pImage = nullptr;
  FeaturePoint* pFeature = nullptr;
  void* pReserved = nullptr;  // always null
};

struct GlobalKeypoint {
  // World direction, not normalised: a new point is half the sum of two
  // viewing rays of camera z 1.
  float fX = 0.0f, fY = 0.0f, fZ = 0.0f;
  std::vector<KeypointProjection> vecProjections;
};

class BundleAdjuster {
 public:
  BundleAdjuster() = default;
  ~BundleAdjuster();
  BundleAdjuster(const BundleAdjuster&) = delete;
  BundleAdjuster& operator=(const BundleAdjuster&) = delete;

  // Adds the pair and adjusts everything with no camera fixed; undone when
  // the pair brought no new image and the focal lengths moved unevenly.
  void SolveSingleIteration(ImageMatchingInfo& pair, float focalFactor);
  void AddImageRelationsForAdjust(ImageMatchingInfo& pair, float focalFactor, bool initialise);
  // The first `fixed` cameras in identifier order keep their parameters.
  void Adjust(int fixed);
  void BackupSolvingState();
  void RestoreSolvingState();
  void BackupIncrementalStep();
  // Drops pairs (each with the last image) down to `keep` and brings the
  // points back to the top snapshot; camera parameters are left alone.
  void RestoreIncrementalStep(int keep);
  void Clear();
  bool CheckValidation();

  void InitializeImageParameters(ImageInfo& image, ImageInfo& partner, float focalFactor);
  GlobalKeypoint* CreateGlobalPoint(ImageInfo* a, ImageInfo* b, const FeaturePoint* pa, const FeaturePoint* pb);
  void RemoveConflictRelation(ImageInfo* a, ImageInfo* b, FeaturePoint* pa, FeaturePoint* pb);
  GlobalKeypoint* RetrieveGlobalPoint(ImageInfo* a, ImageInfo* b, FeaturePoint* pa, FeaturePoint* pb, bool refuseLinked,
                                      bool refuseNew);
  void CreateRelationBetweenGlobalAndFeaturePoint(GlobalKeypoint* g, FeaturePoint* pa, FeaturePoint* pb, ImageInfo* a,
                                                  ImageInfo* b);
  void CheckImageLinkingRelation(const ImageInfo* a, const ImageInfo* b, bool& bothAdded, bool& linkedThroughThird);
  ImageInfo* GetBestMatchingImage(const ImageInfo& image) const;
  bool IsImageAdded(const ImageInfo& image) const;
  bool IsImageMatchingInfoAdded(int a, int b);
  static bool Compare_ImageInfo(ImageInfo* a, ImageInfo* b);
  static bool Compare_Projection(KeypointProjection a, KeypointProjection b);

  // BA_Solver callbacks; userData is the adjuster, camera j its j-th image.
  static void Model(double* params, SparseMatrix* index, int* scratch1, int* scratch2, double* output, void* userData);
  static void Jacobian(double* params, SparseMatrix* index, int* scratch1, int* scratch2, double* output,
                       void* userData);

  std::vector<ImageInfo*> m_vecImages;
  std::vector<ImageMatchingInfo*> m_vecMatchingInfos;
  std::vector<GlobalKeypoint*> m_vecGlobalKeypoints;
  std::vector<Quaternion<float>> m_vecBackupRotations;
  std::vector<float> m_vecBackupFocals;
  std::vector<GlobalKeypoint> m_vecBackupKeypoints;
  int m_nBackupImageCount = 0;
  std::vector<std::vector<GlobalKeypoint>> m_vecIncrementalSteps;

 private:
  // Brings live point g's position, projections and links back to saved
  // copy s.
  static void Reconcile(GlobalKeypoint& g, const GlobalKeypoint& s);
  // Destroys the points from position `count` on, last first, unlinking
  // their feature points.
  void RemovePointsFrom(size_t count);
};

}  // namespace panorama
