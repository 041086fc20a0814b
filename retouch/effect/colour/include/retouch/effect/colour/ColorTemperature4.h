// White balance of effect version 4: the adaptation normalises its cone
// gains and, where it attenuates blue, gives the highlights' blue back
// through a per-level table; the pass has a raw-decoder form (no table) and
// one for every other source, runs in column stripes or on the device; the
// dropper solves the white directly and the automatic estimate weighs every
// pixel by its brightness. The colour models, the plain RGB paths and the
// no-effect rule are the version-3 effect's.
#pragma once

#include "retouch/effect/colour/ColorTemperature.h"

class CColorTemperature4 : public CColorTemperature {
 public:
  enum AutoWhiteBalanceAlgorithm {
    GREY_WORLD = 0,          // cone sums over all pixels
    WEIGHTED_BRIGHTNESS = 1, // weighted by squared brightness, the brightest percent suppressed
  };

  // The blue table's knee: level j is lifted by min(1, g^4) of the way to
  // j / D2, with g = j / (kBlueTableKnee * D2 * 65535).
  static constexpr double kBlueTableKnee = 1.2303846067201918;

  CColorTemperature4() = default;

  // Stripes while the stripe switch is on, else the whole tile on the
  // calling thread; the variant follows the source's raw source type.
  HRESULT TemperatureMatrixMultiplyProPhotoRGB(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                                               CBaseEffectData* pWBData) const;
  // The device form over pOclMem of both buffers: the variant of every
  // non-raw source, with 65535 as the boundary. Device failures are
  // 0x81000001.
  HRESULT TemperatureMatrixMultiplyProPhotoRGB_OCL(const tagPixelBuffer& pixelBufferSrc,
                                                   tagPixelBuffer& pixelBufferDst, CBaseEffectData* pWBData) const;

  using CColorTemperature::GenerateTransformMatrixProPhotoRGB;
  // The flag only matters with a blue table, which a bare matrix has not.
  HRESULT GenerateTransformMatrixProPhotoRGB(const CWhiteBalanceSetting& setting, double dRGBTransform[3][3],
                                             bool bBuildTable) const;

  // The von Kries dropper: the white point moved by the picked colour's cone
  // ratios to the working white. The boundary is not used (the colour is on
  // the 0..65535 scale). E_FAIL with the white point written back when the
  // solved white has no temperature.
  HRESULT GetDropperWhiteBalanceProPhotoRGB(const double* dropper_rgb, double dWhitePointTemperature,
                                            double dWhitePointTint, double& dTemperature, double& dTint,
                                            int nChannelBoundary) const;

  // The estimate in the working space: CAT02 cones, ProPhoto to XYZ and the
  // D50 white.
  HRESULT GetAutoWhiteBalance(const tagPixelBuffer& pixelBuffer, int nWhitePointTemperature, int nWhitePointTint,
                              double* p_temperature, double* p_tint) const;
  HRESULT GetAutoWhiteBalance(const tagPixelBuffer& pixelBuffer, int nWhitePointTemperature, int nWhitePointTint,
                              const double transform_to_target_from_xyz[3][3],
                              const double transform_to_xyz_from_input[3][3], const double* white_xyz,
                              double* p_temperature, double* p_tint) const;
  // Per-cone multipliers (L, M, S) that bring the image's cone sums to the
  // target white, relative to M; (1, 1, 1) when the target or the image has
  // no M response.
  HRESULT MultiplierEstimation(const tagPixelBuffer& pixelBuffer, const double* target_white_point,
                               const double transform_matrix[3][3], AutoWhiteBalanceAlgorithm eAlgorithm,
                               double* multiplier) const;
  static void ThreeDimensionalLinearTransform(const double matrix[3][3], const double* src, double* dst);

  // The normalised adaptation; pwBlueTable (kTableSize levels) is written
  // when given and bBuildTable is set, or when the pair is degenerate.
  HRESULT m_fnGetChromaticAdaptationTransformMatrix(const double* XYZSource, const double* XYZTarget,
                                                   double TransformMatrix[3][3], WORD* pwBlueTable,
                                                   bool bBuildTable) const;
  // The plain RGB matrix takes the normalised adaptation too; the gain of
  // version 3 does not exist here and reads 1.
  HRESULT m_fnGetChromaticAdaptationTransformMatrix(const double* XYZSource, const double* XYZTarget,
                                                   double TransformMatrix[3][3], double* pdGain) const override;

  // The stripe record: the source's boundary and the effect data.
  struct StripeParam {
    int nChannelBoundary;
    const CWhiteBalanceData* pWBData;
  };
  HRESULT ApplyTemperatureMatrixMultiplyProPhotoRGB_DCRAW_Accelerator_ROIProc(
      const PIXEL* pSrcBGR, PIXEL* pDstBGR, const StripeParam* pParam, const tagVxRECT& rcSrc,
      const tagVxRECT& rcDst, int nSrcStride, int nDstStride, int nSrcStep, int nDstStep) const;
  HRESULT ApplyTemperatureMatrixMultiplyProPhotoRGB_Other_Accelerator_ROIProc(
      const PIXEL* pSrcBGR, PIXEL* pDstBGR, const StripeParam* pParam, const tagVxRECT& rcSrc,
      const tagVxRECT& rcDst, int nSrcStride, int nDstStride, int nSrcStep, int nDstStep) const;

 protected:
  HRESULT m_fnAdaptWhites(const double* XYZSource, const double* XYZTarget, double M[3][3], double* pdGain,
                          WORD* pwBlueTable) const override;
  // The data keeps no gain or curve here; the blue table takes their place.
  HRESULT m_fnKeepGain(double, CWhiteBalanceData&) const override { return S_OK; }
};
