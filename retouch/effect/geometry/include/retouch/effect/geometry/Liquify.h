// Liquify: the setting a generate-warp setting lists for one liquify stroke
// set and its protect mask, the liquify entry and the brush effect.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "retouch/effect/geometry/WarpData.h"
#include "imaging/tone/CurveTableAdjuster.h"
#include "imaging/exec/ROIBufferThreadProc.h"

class CLiquifySetting : public CBaseWarpSetting {
 public:
  static constexpr int kSettingID = 60;

  CLiquifySetting();
  explicit CLiquifySetting(const tagLiquifySetting& setting);
  // A null source gives the default values.
  explicit CLiquifySetting(const CLiquifySetting* pLiquifySetting);

  CBaseTaskInfo* DeepCopy() const override;
  bool IsEqual(const CBaseTaskInfo* pOther) const override;
  // Without effect when it names neither warp strokes nor a protect mask.
  bool IsNoEffect() const override;
  HRESULT GetTrTaskInfo(tagTaskInfo& taskInfo) override;
  // The protect mask, as (FUNCTION_EFFECTINFO_BMASK, nProtectMaskID).
  HRESULT GetMaskKey(std::vector<std::pair<int, int>>& keys) const override;

  int nAmount = 0;  // carried and compared; the warp does not read it
  int nProtectMaskID = -1;
};

// A position carried with a point for the interface; liquify never reads it.
struct CProtectedPoint {
  int nX = 0;
  int nY = 0;
};

// One brush position of a liquify stroke, in master-image pixels.
struct LiquifyPointFSetting {
  Liquify_Mode nWarpType = LIQUIFY_NONE;
  float fPosX = 0.0f;
  float fPosY = 0.0f;
  bool bNewStroke = false;  // starts a stroke: nothing is joined to it
  bool bErase = false;      // a protect point that removes protection
  float fRadius = 0.0f;
  int nMaskID = 0;  // the warp mask id, or the protect mask id of a protect point
  int nFlow = 100;  // strength in percent
  std::vector<CProtectedPoint> vecProtectedPoint;
};

typedef std::map<std::pair<Liquify_Mode, int>, signed char> LiquifyMaskKeyMap;

// One liquify entry of the warping container: its points in stroke order
// and the protect mask drawn from them.
class CLiquifyData : public CBaseWarpData {
 public:
  static constexpr int kEffectID = 60;

  explicit CLiquifyData(unsigned long long ullStamp = NowStamp());
  ~CLiquifyData() override;
  CLiquifyData(const CLiquifyData&) = delete;
  CLiquifyData& operator=(const CLiquifyData&) = delete;

  // The monotonic clock in milliseconds.
  static unsigned long long NowStamp();
  // The key a point files under: protect points by their protect mask,
  // every other kind as a warp point of its mask.
  static std::pair<Liquify_Mode, int> KeyOf(const LiquifyPointFSetting& point);

  // Reduces this entry to what it adds to pWarpData; E_INVALIDARG, with
  // nothing changed, when pWarpData is not a prefix of it.
  HRESULT Update(const CBaseWarpData* pWarpData) override;
  // Appends an increment's points and takes its stamp and mask.
  HRESULT Merge(const CBaseWarpData* pWarpData) override;
  // Equal stamps mean the same points; otherwise the points decide.
  bool IsEqual(const CBaseWarpData* pWarpData) const override;
  // The copy's protect mask is empty.
  CBaseWarpData* DeepCopy() const override;
  bool IsInsideExistMap(const LiquifyMaskKeyMap& mapKey) const;
  void RebuildMaskKeys();

  std::vector<LiquifyPointFSetting> vecLiquifyPoint;
  // The point before the first listed one in its stroke.
  LiquifyPointFSetting lastPoint;
  LiquifyMaskKeyMap mapMaskKey;
  unsigned long long ullTimeStamp = 0;
  // Drawn from the entry's protect points while the entry is generated: a
  // cache of the points, so a const entry may still fill it. malloc'ed.
  mutable tagBufferData protectedMask;

 private:
  // Whether the first count points of both lists agree in what IsEqual reads.
  bool SamePoints(const CLiquifyData& other, size_t count) const;
};

class CLiquify;

// The parameters of one brush stamp, shared read-only by the area workers.
struct CalLiquifyProcessData {
  int nLeft = 0;
  int nTop = 0;
  int nCenterX = 0;
  int nCenterY = 0;
  float fDirX = 0.0f;
  float fDirY = 0.0f;
  float fStrength = 0.0f;
  float fRadius = 0.0f;
  float fRadiusSquare = 0.0f;
  Liquify_Mode eMode = LIQUIFY_NONE;
  const tagWarpVectorData* pWarpVectorData = nullptr;
  // Null when the stamp has no usable protect mask.
  const tagBufferData* pProtectedMask = nullptr;
};

// The pixels of one stamp: each piece takes every n-th column of the stamp
// area; the source is the field, the destination the stamp area.
class Accelerator_CalLiquifyAreaWarp
    : public vxretouch::ROIBufferAccelerator<Accelerator_CalLiquifyAreaWarp, CLiquify, WarpVector, WarpVector> {
 public:
  using Base = vxretouch::ROIBufferAccelerator<Accelerator_CalLiquifyAreaWarp, CLiquify, WarpVector, WarpVector>;

  // rectArea places the w x h block in the field; the area's row stride is
  // nAreaStride.
  Accelerator_CalLiquifyAreaWarp(const CLiquify* pLiquify, const tagWarpVectorData& field, WarpVector* pArea,
                                 int nAreaStride, const tagVxRECT& rectArea, const CalLiquifyProcessData* pParam);

  // The last element's result; S_OK when the piece has no column.
  HRESULT m_fnProcess(const WarpVector* pSrc, WarpVector* pDst) override;
};

// The liquify effect: brush stamps along the strokes of an entry update the
// displacement field; protect strokes paint a 16-bit mask that damps them.
//
// Each stamp reads the field its predecessors left, so the stamps run in
// order. A stamp of fewer than kInlineStampPixels pixels is computed on the
// calling thread (a pool round trip would cost more than its pixels); a
// larger one spreads its columns over the pool. The stamps go in batches
// of at most kBatchStamps stamps or kBatchPixels pixels (the stamp that
// passes it included), and between batches the render's cancel is looked
// at: a cancelled entry answers E_FAIL with the field part written.
class CLiquify : public CWarpingEffect {
 public:
  static constexpr int kFalloffSize = 250;
  static constexpr int kProtectBoundary = 4095;
  static constexpr int64_t kInlineStampPixels = int64_t(1) << 14;
  static constexpr int64_t kBatchStamps = 4096;
  static constexpr int64_t kBatchPixels = int64_t(1) << 20;
  // The largest side of a kept protect pattern (2 MiB of 16-bit values); a
  // larger dab computes the same values where it meets the mask, so that
  // its memory does not grow with its radius.
  static constexpr int kMaxKeptPatternSide = 1025;

  CLiquify();
  ~CLiquify() override = default;

  // pWarpData must be a CLiquifyData; its protect mask is drawn on the way.
  HRESULT GenerateWarpVector(const tagPixelBuffer& pixelBuffer, const CBaseWarpData* pWarpData,
                             const tagWarpVectorData& warpVectorDataIn, const tagWarpVectorData& warpAreaVectorData,
                             tagWarpVectorData& warpVectorDataOut, float fRatio) override;

  // One stroke segment from prev to cur (field units); prev is not stamped.
  HRESULT m_fnGenerateWarpVector(const LiquifyPointFSetting& cur, const LiquifyPointFSetting& prev, bool bMoved,
                                 const tagBufferData& protectedMask, tagWarpVectorData& warpVectorData);
  // One brush stamp centred at (x, y); the area buffer has nAreaStride
  // vectors a row and room for the clamped stamp.
  HRESULT m_fnCalWarp(int x, int y, float fDirX, float fDirY, bool bMoved, int nAreaStride,
                      const tagBufferData& protectedMask, const LiquifyPointFSetting& point,
                      WarpVector* pWarpAreaVector, tagWarpVectorData& warpVectorData);
  // The new vector of stamp element (c, r) from the field's vector pSrc.
  HRESULT m_fnCalAreaWarp(const WarpVector* pSrc, WarpVector* pDst, const CalLiquifyProcessData* pData, int c,
                          int r) const;
  // Bilinear inside the field, its last row and column included (the
  // neighbours beyond them are the edge's own vectors); (0, 0) outside.
  void m_fnGetWarpVector(const tagWarpVectorData& warpVectorData, float x, float y, float& vx, float& vy) const;

  // Protect mask drawing. E_INVALIDARG, nothing drawn, for a ratio that is
  // not a positive number, or a point whose position is not a number or
  // lies beyond 2^30 pixels, whose radius (in mask pixels) is not a number
  // or exceeds the mask's larger side, or whose gap to the point before
  // would take more than 2^24 stamps.
  HRESULT GetProtectedMask(tagBufferData& strokePattern, tagBufferData& mask, const tagPixelBuffer& pixelBuffer,
                           const CLiquifyData& data, int nOffsetX, int nOffsetY, float fRatio, signed char bFlag);
  // A zeroed 16-bit protect mask of that size; one of that size is kept.
  HRESULT m_fnInitProtectedMask(tagBufferData& mask, int nWidth, int nHeight);
  // The (2r + 1)^2 dab pattern in the mask's format; beyond
  // kMaxKeptPatternSide only its description is kept (no buffer).
  HRESULT m_fnCreateStrokePattern(tagBufferData& strokePattern, const tagBufferData& mask, int nRadius);
  HRESULT m_fnDrawMask(int x, int y, int nRadius, bool bErase, const tagBufferData& strokePattern,
                       tagBufferData& mask) const;
  // A boundary of 0 or below makes no table (E_INVALIDARG).
  HRESULT m_fnUpdateFeatherAdjuster(int nBoundary);
  bool m_fnIsProtected(const tagBufferData& mask, float x, float y) const;

  float fFalloff[kFalloffSize];
  CBasicAdjuster featherAdjuster;
  int nFeatherBoundary = 0;

 private:
  // Counts one stamp of nPixels into the running batch; when the batch is
  // full, looks at the cancel and starts the next one.
  void m_fnCountStamp(int64_t nPixels);

  // The running batch of the current generation.
  int64_t m_nBatchStamps = 0;
  int64_t m_nBatchPixels = 0;
  bool m_bCancelled = false;
};

// Frees a mask's buffer and leaves it without one.
void FreeLiquifyMask(tagBufferData& mask);
