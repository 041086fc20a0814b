// The brush strokes of one rendered image: per mask id the brush's setting
// and its stamps. Points the scripts send between renders are queued; when a
// render starts they become stamps spaced half an inner radius apart, each
// with the reference colour the auto-mask test compares against. The mask
// preparation of every block reads the store and paints the pending stamps
// (BrushAdjustment.h).
#pragma once

#include <map>
#include <utility>
#include <vector>

#include "definitions/BufferDescriptors.h"
#include "definitions/SettingRecords.h"
#include "platform/VxResult.h"
#include "imaging/common/RegionRect.h"

// One stamp: positions and radii in pixels of the rendered image, as floats.
struct BrushPointFSetting {
  int nMaskID = 0;
  float fPosX = 0.0f;
  float fPosY = 0.0f;
  float fInnerRadius = 0.0f;
  float fOuterRadius = 0.0f;
  int nFlow = 0;  // percent
  bool bAutoMask = false;
  bool bErase = false;
  bool bNewStroke = false;
  // Set by the store: 0 other colour, 1 skin tone, 2 neutral (grey or dark).
  int nColorType = 0;
  unsigned short CenterColor[3] = {};  // H (1/100 deg), S, V (0..32640)
};

// A stamp's float radius or position made an int: plus 0.5 in single
// precision, truncated, held within int (NaN gives 0). A script may send any
// float; a plain cast of one outside int's range is undefined.
int BrushRound(float v);

struct BrushInfo {
  float fLastX = 0.0f;
  float fLastY = 0.0f;
  std::vector<BrushPointFSetting> vecSrcPoint;  // stamps as received and interpolated
  std::vector<BrushPointFSetting> vecPoint;     // the same stamps, as deformed
  int nStartIndex = 0;                          // first stamp not drawn yet
  bool bMaskUpdate = false;
  bool bDeform = false;                         // marked for face deformation
};

// Where the retouched colour of pixels under removed spots comes from: red,
// green, blue as 16-bit values; false where no spot covers (x, y).
class CSpotPixelSource {
 public:
  virtual ~CSpotPixelSource() = default;
  virtual bool GetSpotPixel(int x, int y, unsigned short* RGB) const = 0;
};

// The classes of a reference colour.
enum BRUSH_COLOR_TYPE : int {
  BRUSH_COLOR_OTHER = 0,
  BRUSH_COLOR_SKIN = 1,
  BRUSH_COLOR_NEUTRAL = 2,
};
// The skin-tone rule of the reference colour and of the auto-mask test.
inline bool IsSkinToneHSV(int h, int s, int v) {
  return (h <= 5000 || h >= 33000) && s <= 22195 && v >= 4896 && v <= 32640;
}

// Grows region to take in r.
inline void WidenVxRect(tagVxRECT& region, const tagVxRECT& r) {
  if (r.left < region.left) region.left = r.left;
  if (r.top < region.top) region.top = r.top;
  if (r.right > region.right) region.right = r.right;
  if (r.bottom > region.bottom) region.bottom = r.bottom;
}

// The lookups the mask preparation makes are virtual so that its tests can
// stand in for the store.
class CBrushInfoContainer {
 public:
  virtual ~CBrushInfoContainer() = default;

  // E_INVALIDARG for an unknown mask.
  virtual HRESULT GetBrushSetting(int nMaskID, tBrushSetting& setting);
  virtual HRESULT GetBrushInfo(int nMaskID, BrushInfo** ppBrushInfo);
  // Index of the first stamp not painted yet; 0 for an unknown mask.
  virtual int GetStartIndex(int nMaskID);
  virtual void ResetBrushStartIndex(int nMaskID);
  // The brush's changed flag; false for an unknown mask.
  virtual bool IsMaskNeedUpdate(int nMaskID);
  bool IsMaskNeedUpdate() const;
  // Whether painting reports the whole mask as changed.
  virtual bool IsWholeMask() { return m_bFullMaskRegion; }

  void PushTmpPoint(const BrushPointFSetting& point) { m_vecTmpPoint.push_back(point); }
  bool HasNewPoints() const { return !m_vecTmpPoint.empty(); }
  // A queued point belongs to a brush that has no stamps yet.
  bool HasNewBrushInfo() const;
  // The area the queued points touch; E_INVALIDARG without points, or when
  // the first continues a brush that has no stamp.
  HRESULT GetNewPointsRegion(tagVxRECT& rect) const;
  // A stamp's square; a stamp without a core is as wide as its outer radius.
  static void m_fnBrushPointToVxRECT(const BrushPointFSetting& point, tagVxRECT& rect);

  // Turns the queued points into stamps of their brushes, sampling each
  // stamp's reference colour from the source (or the spot cache where a
  // spot was removed), and empties the queue.
  HRESULT AddPoints(const tagBufferData& source, const CSpotPixelSource* pSpotCache);
  HRESULT AddPoints(const tagBufferDataChunk& source, const CSpotPixelSource* pSpotCache);
  HRESULT AddPoint(const BrushPointFSetting& point, const tagBufferData& source, const CSpotPixelSource* pSpotCache);
  HRESULT AddPoint(const BrushPointFSetting& point, const tagBufferDataChunk& source,
                   const CSpotPixelSource* pSpotCache);
  // The reference colour at (x, y): black outside the image.
  static HRESULT m_fnGetCenterPoint(const tagBufferData& source, int x, int y, const CSpotPixelSource* pSpotCache,
                                    unsigned short* CenterColor, int& nColorType);
  static HRESULT m_fnGetCenterPoint(const tagBufferDataChunk& source, int x, int y,
                                    const CSpotPixelSource* pSpotCache, unsigned short* CenterColor,
                                    int& nColorType);

  HRESULT AddBrushSetting(const tBrushSetting& setting);
  HRESULT RemoveBrushSetting(int nMaskID);
  HRESULT ClearBrushInfo(int nMaskID);
  HRESULT ResetAllBrushInfo();
  HRESULT SetBrushStartIndexToEnd();
  HRESULT FilterGenBrushMask(int nMaskID);
  // Appends (FUNCTION_EFFECTINFO_BMASK, id) for every brush setting whose
  // id is not filtered, in ascending id order.
  HRESULT GetAllKeyPair(std::vector<std::pair<int, int>>& keys) const;

  bool m_bFullMaskRegion = false;
  std::map<int, BrushInfo> m_mapBrushInfo;
  std::vector<BrushPointFSetting> m_vecTmpPoint;
  std::map<int, tBrushSetting> m_mapBrushSetting;
  std::vector<int> m_vecFilterMaskID;

 private:
  template <class TSource>
  HRESULT AddPointFrom(const BrushPointFSetting& point, const TSource& source, const CSpotPixelSource* pSpotCache);
};
