// Red-eye recovery: one pupil, given as an inner and an outer ellipse around
// a centre, is repainted in place; the change is complete inside the inner
// ellipse and fades out towards the outer one.
#pragma once

#include <memory>

#include "definitions/BufferDescriptors.h"
#include "definitions/RedEyeSettings.h"
#include "imaging/effect/BaseEffect.h"
#include "retouch/effect/base/BaseTaskInfo.h"
#include "platform/VxResult.h"

class CSRGBColorContext;

class CRedEyeRecoverySetting : public CSimpleEffectSetting {
 public:
  static constexpr int kSettingID = 54;

  CRedEyeRecoverySetting();
  explicit CRedEyeRecoverySetting(const tagRedEyeRecoverySetting& setting);
  explicit CRedEyeRecoverySetting(const CRedEyeRecoverySetting* pRedEyeRecoverySetting);

  CBaseTaskInfo* DeepCopy() const override;
  using CBaseTaskInfo::IsEqual;
  bool IsEqual(const CBaseTaskInfo* pOther) const override;
  HRESULT GetTrTaskInfo(tagTaskInfo& taskInfo) override;

  // bReserved stays zero: only the pupil's values are kept.
  tagRedEyeRecoverySetting m_Setting{};
};

enum eRecoveryMethod : int {
  RECOVERY_METHOD_DARKEN = 0,
  RECOVERY_METHOD_PERCEPTUAL = 1,
  RECOVERY_METHOD_GRAY = 2,
};

// How red a pixel looks, from 0 to just under 100; the detection ranks
// candidate pupils by the same measure.
inline double RedEyeRedness(int nB, int nG, int nR) {
  return static_cast<double>(25 * nR) / (0.25 * nR + 0.65 * nG + 0.1 * nB + 1.0);
}

// fAngle in degrees reduced into (-360, 360), in radians; a non-finite angle
// gives NaN, which every caller treats as no rotation.
double RedEyeAngleRadians(float fAngle);

class CRedEyeRecover : public CBaseEffect {
 public:
  CRedEyeRecover();
  ~CRedEyeRecover() override;
  CRedEyeRecover(const CRedEyeRecover&) = delete;
  CRedEyeRecover& operator=(const CRedEyeRecover&) = delete;

  // Copies the colour samples of src into dst (alpha of dst untouched) and
  // repaints the pupil there. The grey method enlarges the inner axes of
  // `setting`, so callers pass a setting of their own for every call.
  virtual HRESULT RedEyeRecovery(const tagPixelBuffer& src, tagPixelBuffer& dst, CRedEyeRecoverySetting& setting);
  // The preparation: the perceptual method stores the mean luminance of the
  // pupil of src in `setting`; the others do nothing.
  virtual HRESULT RedEyeRecoveryInfo(const tagPixelBuffer& src, tagPixelBuffer& dst, CRedEyeRecoverySetting& setting);

  HRESULT SetRecoveryMethod(eRecoveryMethod eMethod);
  // The half-size of the square the preparation needs; 0 when there is none.
  int GetInnerRadiusSize(const CRedEyeRecoverySetting& setting) const;
  // True when some pixel of the outer ellipse lies inside the picture.
  bool Overlap(const tagPixelBuffer& picture, const CRedEyeRecoverySetting& setting) const;

 private:
  HRESULT m_fnGrayRedEye(tagPixelBuffer& pixelBufferDst, CRedEyeRecoverySetting& setting);
  HRESULT m_fnRedEyePerceptual(tagPixelBuffer& pixelBufferDst, CRedEyeRecoverySetting& setting);
  HRESULT m_fnRedEyeAveLumi(const tagPixelBuffer& pixelBuffer, CRedEyeRecoverySetting& setting);
  HRESULT m_fnRedEyeDarken(tagPixelBuffer& pixelBufferDst, CRedEyeRecoverySetting& setting);
  HRESULT m_fnRedEyeDistr(const tagPixelBuffer& pixelBuffer, CRedEyeRecoverySetting& setting);

  std::unique_ptr<CSRGBColorContext> m_pColorContext;
  eRecoveryMethod m_eRecoveryMethod = RECOVERY_METHOD_GRAY;
};
