// The lens-correction warp of selection masks: radial distortion and
// vertical and horizontal perspective, the same mapping the editor applies
// to the photo, so that a selection follows the corrected picture.
#pragma once

#include <cstddef>
#include <cstdint>

#include "definitions/LensCorrectSettings.h"
#include "SelectData.h"

namespace selkit {

// What mode 2 of the mask operation takes: the setting, then the warp
// style (1 forward, any other value backward; the module passes 0).
struct LensWarpOperand {
  tagLensCorrectSetting setting;
  int32_t nWarpStyle = 0;
};
static_assert(sizeof(LensWarpOperand) == 384, "the lens operand is 384 bytes");
static_assert(offsetof(LensWarpOperand, nWarpStyle) == sizeof(tagLensCorrectSetting), "the style follows");

// The radial part: normalising radius R and the coefficients of
// s(r) = a r^3 + b r^2 + c r + d.
struct RadialSetting {
  double R, a, b, c, d;
};

class MaskLensCorrect {
 public:
  MaskLensCorrect() = default;

  // Warps inputMask into outputMask (the input's size, the output's
  // stride); E_POINTER (printed) for a missing buffer.
  HRESULT TransformMask(const tagSelectData& inputMask, const tagLensCorrectSetting& setting, int32_t nWarpStyle,
                        const tagSelectData& outputMask);
  // Both perspective matrices for a w x h picture; E_FAIL (the reason in
  // the debug log) when the transform or its inverse does not exist.
  HRESULT m_fnGetProjectMatrix(int nWidth, int nHeight, int nVertical, int nHorizontal);
  // Prepares a warp about (cx, cy): the radial coefficients and the
  // matrices, and which of the two steps run. A perspective whose matrices
  // cannot be built is left out rather than run on matrices of zeros.
  void m_fnGetWarpInfo(int nWidth, int nHeight, double cx, double cy, const tagLensCorrectSetting& setting,
                       bool& bRadial, bool& bPerspective);
  void m_fnGetReferencePoint(double x, double y, double cx, double cy, int32_t nWarpStyle, bool bNegative,
                             bool bRadial, bool bPerspective, double& sx, double& sy) const;
  void m_fnGetReferencePoint_Backward(double x, double y, double cx, double cy, bool bRadial, bool bPerspective,
                                      double& sx, double& sy) const;
  void m_fnGetReferencePoint_Forward(double x, double y, double cx, double cy, bool bNegative, bool bRadial,
                                     bool bPerspective, double& sx, double& sy) const;
  // r -> r s(r) about (cx, cy), for 0 < (r / R)^2 < 1.000001.
  static void m_fnRadialWarp_Backward(const RadialSetting& radial, double cx, double cy, double& x, double& y);
  // The inverse by Ferrari's solution of the quartic; bNegative is the sign
  // of the distortion, which side of r the root is taken from.
  static void m_fnRadialWarp_Forward(const RadialSetting& radial, bool bNegative, double cx, double cy, double& x,
                                     double& y);
  // N = adjugate(M) / det(M); E_FAIL for a determinant of exactly 0.
  static HRESULT InvertMatrix(const double M[9], double N[9]);

  double m_dForward[9] = {};
  double m_dInverse[9] = {};
  double m_dR = 0, m_dA = 0, m_dB = 0, m_dC = 0, m_dD = 0;

 private:
  void m_fnTransformMask(const tagSelectData& inputMask, const tagLensCorrectSetting& setting, int32_t nWarpStyle,
                         const tagSelectData& outputMask);
  RadialSetting Radial() const { return {m_dR, m_dA, m_dB, m_dC, m_dD}; }
};

}  // namespace selkit
