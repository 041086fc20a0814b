// Lens correction: the setting and the manual geometric model (radial
// distortion, red and blue chromatic aberration, perspective). Positions are
// pixels of the whole source image, x to the right and y downward; the
// radial models are normalised by the half-diagonal R about the centre.
//
// One CLensCorrect keeps the state its last call computed (radial settings,
// matrices, the values they were computed for), so calls on one object must
// not overlap; once set up, the mappings only read it.
#pragma once

#include "retouch/Effect/base/BaseEffect.h"
#include "retouch/Effect/base/BaseTaskInfo.h"
#include "SettingRecords.h"
#include "definitions/SharedConstants.h"

class CLensCorrectSetting : public CSimpleEffectSetting {
 public:
  static constexpr int kSettingID = 57;

  CLensCorrectSetting();
  explicit CLensCorrectSetting(const tagLensCorrectSetting& setting);
  // Function id and effect version come from the setting information.
  CLensCorrectSetting(const tagLensCorrectSetting& setting, const CSettingInfo& info);
  // A null source logs and leaves the defaults with function and effect ids 0.
  explicit CLensCorrectSetting(const CLensCorrectSetting* pLensSetting);
  ~CLensCorrectSetting() override = default;

  CBaseTaskInfo* DeepCopy() const override;
  // Exact comparison of the function id, the five manual values and every
  // profile coefficient set (a NaN never matches); the sensor factors and
  // the other's effect id do not take part.
  bool IsEqual(const CBaseTaskInfo* pOther) const override;
  // The five manual values and the first profile's polynomial coefficients
  // decide; the second profile is not consulted.
  bool IsNoEffect() const override;
  HRESULT GetTrTaskInfo(tagTaskInfo& taskInfo) override;

  tagLensCorrectSetting m_LensCorrectSetting;
};

// The radial factor s(r) = a r^3 + b r^2 + c r + d over r = |p - centre| / R.
struct RadialSetting {
  double dR = 0.0;
  double dA = 0.0;
  double dB = 0.0;
  double dC = 0.0;
  double dD = 0.0;
};

struct LensCorrectEffects {
  signed char bDistortion = 0;
  signed char bPerspective = 0;
  signed char bCARed = 0;
  signed char bCABlue = 0;
};

class CLensCorrect : public CBaseEffect {
 public:
  CLensCorrect() : CBaseEffect(1, 0) {}
  ~CLensCorrect() override;
  CLensCorrect(const CLensCorrect&) = delete;
  CLensCorrect& operator=(const CLensCorrect&) = delete;

  bool IsNoEffect(const CLensCorrectSetting& setting) const { return setting.IsNoEffect(); }

  // Brings the manual radial settings and the projection up to date for a
  // w x h image with centre (cx, cy) and says which manual corrections are
  // on. 0, or the projection's failure when perspective is asked for and no
  // projection has ever been computed (the perspective flag is then clear).
  HRESULT m_fnGetMLCInfo(int w, int h, double cx, double cy, const CLensCorrectSetting& setting,
                         LensCorrectEffects& effects);
  // The projection of a w x h image tilted by the two perspective values and
  // its inverse; both are replaced only when both could be computed.
  HRESULT m_fnGetProjectMatrixIPP(int w, int h, int nVertical, int nHorizontal);

  // Corrected position to source position: the inverse projection, then the
  // radial distortion. A position that would not be finite is answered with
  // the input unchanged.
  HRESULT m_fnGetReferencePoint_Backward(double x, double y, signed char bPerspective, signed char bDistortion,
                                         double cx, double cy, double& sx, double& sy) const;
  // Forward (uncorrected source position to corrected position: radial
  // inverse, then the projection) for Ref_Forward, backward for any other
  // style.
  HRESULT m_fnGetReferencePoint(double x, double y, signed char bPerspective, signed char bDistortion, double cx,
                                double cy, double& sx, double& sy, WarpStyle eStyle) const;
  // Inverts the distortion's radial mapping in place by the closed-form
  // root of its quartic; E_FAIL (position unchanged) when it has no real
  // root. Points at or beyond the half-diagonal stay where they are.
  HRESULT m_fnRadialWarp_Forward(double& x, double& y, double cx, double cy) const;

  // Single precision, two positions at once: the inverse matrix as the
  // 24 floats the two-pixel mapping reads.
  HRESULT setup_m_dInvProjMat_float(float* mat) const;
  // dxy = (x0, y0, x1, y1) to dMapXY; pfCenter = (cx, cy, cx, cy), pfRadius
  // and pfInvRadius four copies of R and 1/R, pfCoef = (a, b, c, d). Needs
  // SSE4.1.
  HRESULT m_fnGetReferencePoint_Backward_2pix_SSE4(const float* mat, const float* dxy, signed char bPerspective,
                                                   signed char bDistortion, const float* pfCenter, float* dMapXY,
                                                   const float* pfRadius, const float* pfInvRadius,
                                                   const float* pfCoef) const;

  // Corrected position to source position (the inverse projection).
  double m_dInvProjMat[3][3] = {};
  // Source position to corrected position.
  double m_dProjMat[3][3] = {};
  // What the radial settings and the projection were last computed for.
  double m_dCenterX = 0.0;
  double m_dCenterY = 0.0;
  int m_nImageWidth = 0;
  int m_nImageHeight = 0;
  CLensCorrectSetting m_LensSetting;

  RadialSetting m_DistortionSetting;
  RadialSetting m_CARedSetting;
  RadialSetting m_CABlueSetting;

  // Tables of the automatic profile, owned (array new), null until built.
  double* m_pdAutoDistortionTable = nullptr;
  double* m_pdVignetteTable = nullptr;
  double* m_pdAutoCARedTable = nullptr;
  double* m_pdAutoCABlueTable = nullptr;

 private:
  // True once a projection has been computed: before that the perspective
  // step has nothing to map with.
  bool m_bProjectionValid = false;
};

// The backward radial mapping of one position by a setting about (cx, cy).
void LensRadialWarp_Backward(const RadialSetting& setting, double cx, double cy, double& x, double& y);
