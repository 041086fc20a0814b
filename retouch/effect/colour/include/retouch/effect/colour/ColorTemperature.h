// White balance: temperature and tint to a white point and back over two
// models of the Planckian locus (a cubic spline for the working space, the
// isotemperature-line table for plain RGB), chromatic adaptation between two
// whites, and the effect that applies the adaptation with a curve that keeps
// the mid-tones, picks a white from a dropper colour or estimates one from
// the whole picture. Later versions derive from this class and change the
// adaptation and the pass.
#pragma once

#include "definitions/BufferDescriptors.h"
#include "imaging/effect/BaseEffect.h"
#include "retouch/effect/colour/WhiteBalanceData.h"
#include "retouch/effect/colour/WhiteBalanceSetting.h"

class CRGBColorContext;

class CColorTemperature : public CBaseEffect {
 public:
  // The spline model is defined on this range of temperatures.
  static constexpr double kSplineMinTemperature = 1666.7;
  static constexpr double kSplineMaxTemperature = 50000.0;
  // A tint of this size moves the white point by kTintStep in (u, v).
  static constexpr double kTintScale = 300.0;
  static constexpr double kTintStep = 0.05;

  CColorTemperature();
  ~CColorTemperature() override;
  CColorTemperature(const CColorTemperature&) = delete;
  CColorTemperature& operator=(const CColorTemperature&) = delete;

  bool IsNoEffect(const CWhiteBalanceSetting& setting) const { return CWhiteBalanceSetting::IsNoEffect(setting); }
  int GetNeighborSize(int /*nWidth*/, int /*nHeight*/) const { return 0; }
  virtual HRESULT GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData* pEffectData);

  HRESULT TemperatureMatrixMultiplyProPhotoRGB(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                                               CBaseEffectData* pWBData) const;
  HRESULT GenerateTransformMatrixProPhotoRGB(const CWhiteBalanceSetting& setting, double dRGBTransform[3][3]) const;
  HRESULT GenerateTransformMatrix(const CWhiteBalanceSetting& setting, double dRGBTransform[3][3]) const;
  HRESULT GetTemperatureEffectMatrix(const CWhiteBalanceSetting& setting, double dRGBTransform[3][3]) const;

  HRESULT GetWhitePointValue(const double* dXYZ, double* pdTemperature, double* pdTint) const;
  HRESULT GetDropperWhiteBalance(const double* dDropperRGB, double& dTemperature, double& dTint,
                                 int nChannelBoundary) const;
  HRESULT GetDropperWhiteBalanceProPhotoRGB(const double* dDropperRGB, double dWhitePointTemperature,
                                            double dWhitePointTint, double& dTemperature, double& dTint,
                                            int nChannelBoundary) const;
  HRESULT GetAutoWhiteBalance(const tagPixelBuffer& pixelBuffer, double* pdTemperature, double* pdTint) const;

  // ---- colour models (uv: CIE 1960 UCS) ----
  static HRESULT m_fnXYZtoUV(const double* XYZ, double* uv);
  static HRESULT m_fnUVtoXYZ(const double* uv, double* xyz);
  // Spline model: tint in units of kTintScale.
  static HRESULT m_fnCorColorTemptoXYZNew(double dTemperature, double dTint, double* XYZ);
  static HRESULT m_fnXYZtoCorColorTempNew(const double* XYZ, double* pdTemperature, double* pdTint);
  // Table model: tint as a fraction of the distance between crossing points.
  static HRESULT m_fnCorColorTemptoXYZ(double dTemperature, double dTint, double* xyz);
  static HRESULT m_fnXYZtoCorColorTemp(const double* XYZ, double* pdTemperature, double* pdTint);
  // Adaptation from the source white to the target white, and the gain that
  // brings the darkest cone back (1 to 3).
  virtual HRESULT m_fnGetChromaticAdaptationTransformMatrix(const double* XYZSource, const double* XYZTarget,
                                                           double TransformMatrix[3][3], double* pdGain) const;
  static HRESULT m_fnGenerateToneCorrectionTable(double dGain, CBasicAdjuster& adjuster);

  // The isotemperature-line table: 31 rows of reciprocal temperature (1/K)
  // and u, v, t, c, cu, cv, dist.
  static constexpr int kTemperatureRows = 31;
  static const double* ReciprocalTemperatures();
  static const double (*TemperatureData())[7];

 protected:
  // The ProPhoto matrix of a setting and the gain it takes away; a later
  // version also fills pwBlueTable (kTableSize levels) when given one.
  HRESULT m_fnProPhotoAdaptation(const CWhiteBalanceSetting& setting, double dMatrix[3][3], double* pdGain,
                                 WORD* pwBlueTable = nullptr) const;
  // The adaptation the working-space paths use; this version has no blue
  // table and ignores it.
  virtual HRESULT m_fnAdaptWhites(const double* XYZSource, const double* XYZTarget, double M[3][3], double* pdGain,
                                  WORD* pwBlueTable) const;
  // What the effect data keeps of the gain: here the gain and the curve that
  // gives it back to the mid-tones.
  virtual HRESULT m_fnKeepGain(double dGain, CWhiteBalanceData& data) const;
  // Searches around a dropper's first estimate for the pair whose matrix
  // makes the colour most neutral.
  HRESULT m_fnPostDropEnhance(const double* dDropperRGB, double dWhitePointTemperature, double dWhitePointTint,
                              double* pdTemperature, double* pdTint) const;

  CRGBColorContext* m_pRGBColorContext = nullptr;  // owned
  const double (*m_pCATMatrix)[3] = nullptr;
  const double (*m_pCATInverseMatrix)[3] = nullptr;
  bool m_bAvoidHueShift = true;
};
