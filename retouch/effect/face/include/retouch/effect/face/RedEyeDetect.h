// Red-eye detection: finds the red pupil inside a rectangle drawn around one
// eye and describes it as the ellipses of a recovery setting. Three
// detectors are tried in a fixed order (catch-light guided, chroma eye map,
// radial redness profile); the first that finds a pupil wins.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "definitions/RedEyeSettings.h"
#include "definitions/BufferDescriptors.h"
#include "imaging/effect/BaseEffect.h"
#include "retouch/effect/face/RedEyeRecover.h"
#include "retouch/effect/base/BaseCropSetting.h"
#include "platform/VxResult.h"

class CSRGBColorContext;

class CRedEyeDetectionSetting : public CBaseCropSetting {
 public:
  static constexpr int kSettingID = 71;

  CRedEyeDetectionSetting();
  explicit CRedEyeDetectionSetting(const tagRedEyeDetectionSetting& setting);
  explicit CRedEyeDetectionSetting(const CRedEyeDetectionSetting* pRedEyeDetectionSetting);

  CBaseTaskInfo* DeepCopy() const override;
  using CBaseTaskInfo::IsEqual;
  bool IsEqual(const CBaseTaskInfo* pOther) const override;
  HRESULT GetTrTaskInfo(tagTaskInfo& taskInfo) override;
};

// One connected component; sides are inclusive region coordinates.
struct tagBoundingBox {
  int64_t left = 0;
  int64_t top = 0;
  int64_t right = 0;
  int64_t bottom = 0;
  int32_t nTag = 0;
  int32_t nLabel = 0;
  int32_t nPixelCount = 0;
};
typedef std::vector<tagBoundingBox> BoundingBoxList;

class CRedEyeDetect : public CBaseEffect {
 public:
  CRedEyeDetect();
  ~CRedEyeDetect() override;
  CRedEyeDetect(const CRedEyeDetect&) = delete;
  CRedEyeDetect& operator=(const CRedEyeDetect&) = delete;

  // bFlag 0 tries all three detectors, anything else only the plain one (the
  // caller's stretched copies of large pictures). The recovery setting is
  // written only when a pupil was found.
  virtual HRESULT RedEyeDetection(const tagPixelBuffer& pixelBufferSrc, const CRedEyeDetectionSetting& setting,
                                  CRedEyeRecoverySetting& recovery, signed char bFlag);

  // The building blocks, reachable for their own checks.
  HRESULT m_fnRedEyeDetectPax(const tagPixelBuffer& pixelBufferSrc, const CRedEyeDetectionSetting& setting,
                              CRedEyeRecoverySetting& recovery);
  HRESULT m_fnRedEyeDetectHyBrid(const tagPixelBuffer& pixelBufferSrc, const CRedEyeDetectionSetting& setting,
                                 CRedEyeRecoverySetting& recovery);
  HRESULT m_fnRedEyeDetect(const tagPixelBuffer& pixelBufferSrc, const CRedEyeDetectionSetting& setting,
                           CRedEyeRecoverySetting& recovery);
  // Labels the 8-connected components of pSrcBuffer (single pixels are
  // cleared from it) and appends their boxes.
  static HRESULT m_fnExtractConnectedComponent(BYTE* pSrcBuffer, int nTag, int nWidth, int nHeight,
                                               int* pnLabelNumber, BoundingBoxList& list);
  static HRESULT m_fnCheckBoundary(const CRedEyeDetectionSetting& setting, BoundingBoxList& list);
  HRESULT m_fnAdjustDarkenLevel(const tagPixelBuffer& pixelBufferSrc, const CRedEyeDetectionSetting& setting,
                                CRedEyeRecoverySetting& recovery) const;
  // Whether a colour lies in the skin band of the normalised red-green
  // plane (away from grey, bright enough, red above green).
  static bool m_fnSkinPixel(double R, double G, double B);

 private:
  HRESULT m_fnHighLightPixel(const tagPixelBuffer& pixelBufferSrc, const CRedEyeDetectionSetting& setting,
                             BYTE* pbHighlightPixel, const int* pnMarkPixel, int nHalf, double dContrast,
                             int nMinRed) const;
  static HRESULT m_fnGetHighlightLabel(const tagBoundingBox& box, const CRedEyeDetectionSetting& setting,
                                       const int* pnLabelNumber, int& nLabel);
  HRESULT m_fnRemoveInvalidHighlight(const tagPixelBuffer& pixelBufferSrc, const CRedEyeDetectionSetting& setting,
                                     BoundingBoxList& list, int nGrow, int nPCount) const;
  double Luminance(const PIXEL* p) const;

  std::unique_ptr<CSRGBColorContext> m_pColorContext;
};
