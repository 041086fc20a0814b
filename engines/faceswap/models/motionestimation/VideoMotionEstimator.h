// Global motion between consecutive grey frames: per 16 x 16 block of the
// newest frame a predictive search over the previous one, then a mean shift
// with a shrinking radius over the vectors of the textured inner blocks, and
// a rotation estimate. The motion points from a place in the newest frame
// to the same content in the previous frame, in whole-pixel block vectors.
// One thread uses an estimator; nothing is locked.
#pragma once

#include <cstdint>

#include "engutil/core/Common.h"
#include "engutil/image/QvImage.h"
#include "faceswap/models/motionestimation/MBVSC.h"
#include "faceswap/models/motionestimation/MoEst.h"

namespace yoska {

struct MotionEstimatorConfig {
  int32_t blockSize;
  int32_t blockCount;
  int32_t blockCols;
  int32_t blockRows;
  int32_t width;
  int32_t height;
  int32_t alignedWidth;
  int32_t alignedHeight;
};

class VideoMotionEstimator {
 public:
  VideoMotionEstimator() = default;
  VideoMotionEstimator(const VideoMotionEstimator&) = delete;
  VideoMotionEstimator& operator=(const VideoMotionEstimator&) = delete;
  ~VideoMotionEstimator() { UnInitialize(); }

  // Starts over for frames of width x height, without a stored frame. A
  // side <= 0, a frame too large for 32-bit pixel indices or a buffer that
  // cannot be had leaves the estimator uninitialised: nothing held, sizes 0,
  // frames ignored.
  void Initialize(int width, int height);
  // Takes in an 8-bit one-channel frame of exactly the initialised size
  // (anything else changes nothing); from the second frame on estimates the
  // motion against the frame before. The first argument is not read.
  void EstimateMotion(const engutil::QvImage* unused, const engutil::QvImage* frame);
  // The last global motion; whether it can be trusted.
  bool GetGlobalMotion(float& x, float& y) const;
  void GetRotateResult(double& angle) const { angle = m_dRotation; }
  void GetEstimatorConfig(MotionEstimatorConfig& config) const;
  // The mean shift of EstimateMotion over the current eligible vectors
  // (m_fRadius and m_fValidRatio updated, m_bValid not); false when a
  // pointer or buffer is missing or no block is eligible.
  bool RegisterMV(float* x, float* y);
  // Up to three clusters of the given vectors (one per block) of the
  // eligible blocks, weighted by size against the first; the third argument
  // is not read.
  void RegisterWeightedMV(float* x, float* y, const uint8_t* unused, const engutil::TqPoint* vectors);
  // The rotation of the eligible block vectors about the given motion;
  // overwrites m_pAngle, not m_dRotation.
  double RegisterAngle(float gx, float gy);
  // Sum of squared differences of the 16 x 16 blocks of the newest frame at
  // a and the previous frame at b (both blocks must lie inside the frame).
  int BlockSADL2(const engutil::TqPoint& a, const engutil::TqPoint& b) const;
  // Repeats each row's last pixel up to the aligned width and the last row
  // down to the aligned height, for a one-channel header whose stride is
  // the aligned width and a size that is not a multiple of 16.
  void FillUpBufferValue(const engutil::QvImage* header, uint8_t* pixels) const;
  // Debug drawing of the eligible blocks' vectors and the result.
  void DrawMotionVectors(engutil::QvImage* image, float scale) const;
  void UnInitialize();

  bool m_bHasFrame = false;
  int32_t m_nWidth = 0;
  int32_t m_nHeight = 0;
  int32_t m_nAlignedWidth = 0;
  int32_t m_nAlignedHeight = 0;
  int32_t m_nBlockRows = 0;
  int32_t m_nBlockCols = 0;
  int32_t m_nBlockCount = 0;
  bool m_bValid = false;
  float m_fRadius = 0;
  float m_fGlobalMVX = 0;
  float m_fGlobalMVY = 0;
  float m_fValidRatio = 0;
  engutil::TqPoint* m_pInlierMV = nullptr;
  engutil::TqPoint* m_pBlockMV = nullptr;
  int32_t* m_pBlockDetail = nullptr;
  uint8_t* m_pEligible = nullptr;
  double* m_pAngle = nullptr;
  double m_dRotation = 0;
  engutil::QvImage* m_pCurImage = nullptr;
  engutil::QvImage* m_pPrevImage = nullptr;
  uint8_t* m_pCurBuffer = nullptr;
  uint8_t* m_pPrevBuffer = nullptr;
  VxStabMoEst<16> m_blockMatcher;
  MBVSC m_frameStat;

 private:
  void SearchBlocks();
  void ProjectVectors();
  int32_t MarkEligible();
  // Mean shift over the first n entries of m_pInlierMV.
  bool Register(int32_t n, float& gx, float& gy);
  int32_t CollectInliers(const engutil::TqPoint* vectors, const uint8_t* marks);
};

}  // namespace yoska
