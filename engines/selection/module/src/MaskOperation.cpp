// Mask combinations (the lassos merge their result with the latest
// selection through them) and the crop and rotation of a mask.
#include <algorithm>
#include <cmath>

#include "definitions/CropRotateSettings.h"
#include "MaskLensCorrect.h"
#include "ModuleLog.h"
#include "MaskForms.h"
#include "definitions/SharedConstants.h"

namespace selkit {

namespace {

// Modes 4 (MASK_FEATHER) and 5 (MASK_SCALE) do nothing here; above them none is.
constexpr int kLastMode = MASK_SCALE;

// Degrees to radians with pi taken as 3.141592654, as the settings were made.
constexpr double kDegreesToRadians = 0.017453292522222223;

// True when the first mask covers the second in width and height. The combinations ask it of the
// operands against the output, the lens warp of the output against its input.
bool Holds(const tagSelectData& operand, const tagSelectData& output) {
  return operand.nWidth >= output.nWidth && operand.nHeight >= output.nHeight;
}

// Combines bits, not truth values: 200 | 100 gives 236 and 200 & 100 gives 64, while masks of 0
// and 255 stay 0 and 255. Each pixel is read before it is written, so the output may be one of the
// operands with the same stride.
template <class Combine>
void CombineInto(const tagSelectData& mask1, const tagSelectData& mask2, const tagSelectData& output, Combine op) {
  for (int64_t y = 0; y < output.nHeight; ++y) {
    const unsigned char* p1 = mask1.pBuffer + y * mask1.nStride;
    const unsigned char* p2 = mask2.pBuffer + y * mask2.nStride;
    unsigned char* pOut = output.pBuffer + y * output.nStride;
    for (int64_t x = 0; x < output.nWidth; ++x) pOut[x] = op(p2[x], p1[x]);
  }
}

HRESULT CropRotate(const tagSelectData& in, const tagCropRotateSetting& crop, const tagSelectData& out) {
  // An input of at least 1 x 1 keeps the clamps below valid, since std::clamp needs its low end
  // not above its high end. A crop of zero size passes and writes nothing.
  if (crop.nWidth < 0 || crop.nHeight < 0 || crop.nWidth > out.nWidth || crop.nHeight > out.nHeight ||
      in.nWidth <= 0 || in.nHeight <= 0)
    return E_INVALIDARG;
  const int64_t w = in.nWidth, h = in.nHeight;
  const double theta = crop.fAngle * kDegreesToRadians;
  // Below 0.001 radian, about 0.057 degrees, the crop is a plain copy without blending. Positions
  // off the input repeat its nearest edge pixel.
  if (std::fabs(theta) < 0.001) {
    for (int64_t k = 0; k < crop.nHeight; ++k) {
      const int64_t sy = std::clamp<int64_t>(crop.nTop + k, 0, h - 1);
      const unsigned char* pRow = in.pBuffer + sy * in.nStride;
      unsigned char* pOut = out.pBuffer + k * out.nStride;
      for (int64_t j = 0; j < crop.nWidth; ++j) pOut[j] = pRow[std::clamp<int64_t>(crop.nLeft + j, 0, w - 1)];
    }
    return S_OK;
  }
  const double s = std::sin(theta), c = std::cos(theta);
  for (int64_t k = 0; k < crop.nHeight; ++k) {
    unsigned char* pOut = out.pBuffer + k * out.nStride;
    for (int64_t j = 0; j < crop.nWidth; ++j) {
      // The rotation turns about the crop's top-left corner: j = k = 0 lands on (nLeft, nTop). At
      // 90 degrees, j = 10 on row 0 reads ten rows above nTop.
      const double y = std::clamp(-double(j) * s + double(k) * c + crop.nTop, 0.0, double(h - 1));
      const double x = std::clamp(double(j) * c + double(k) * s + crop.nLeft, 0.0, double(w - 1));
      const int64_t x0 = int64_t(x), y0 = int64_t(y);
      // In the last column or row the neighbour is the pixel itself, which keeps the read inside
      // the mask.
      const int64_t x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
      const unsigned char* r0 = in.pBuffer + y0 * in.nStride;
      const unsigned char* r1 = in.pBuffer + y1 * in.nStride;
      const double fx = x - double(x0), fy = y - double(y0);
      const double v = r0[x0] * (1 - fx) * (1 - fy) + r0[x1] * fx * (1 - fy) + r1[x0] * (1 - fx) * fy + r1[x1] * fx * fy;
      // The fraction is cut off: halfway between 0 and 255 gives 127, so a rotated mask can hold
      // values between the two.
      pOut[j] = static_cast<unsigned char>(v);
    }
  }
  return S_OK;
}

}  // namespace

HRESULT CSelectionTool::SelectionMaskOperation(const tagSelectData& mask1, const tagSelectData& mask2, int nMode,
                                               const void* pSetting, const tagSelectData& output) {
  if (!mask1.pBuffer) {
    PrintNullPointer("mask1.pBuffer");
    return E_POINTER;
  }
  if (!mask2.pBuffer) {
    PrintNullPointer("mask2.pBuffer");
    return E_POINTER;
  }
  if (!output.pBuffer) {
    PrintNullPointer("output.pBuffer");
    return E_POINTER;
  }
  // Tested before the setting, so mode 6 with a null setting gives E_INVALIDARG, not E_POINTER.
  if (nMode < 0 || nMode > kLastMode) return E_INVALIDARG;
  if (nMode >= MASK_LENSCORRECT && !pSetting) {
    PrintNullPointer("pSetting");
    return E_POINTER;
  }
  switch (nMode) {
    case MASK_UNION:
    case MASK_INTERSECT:
      // Both operands are read over the output's size.
      if (!Holds(mask1, output) || !Holds(mask2, output)) return E_INVALIDARG;
      if (nMode == MASK_UNION)
        CombineInto(mask1, mask2, output, [](unsigned char a, unsigned char b) { return (unsigned char)(a | b); });
      else
        CombineInto(mask1, mask2, output, [](unsigned char a, unsigned char b) { return (unsigned char)(a & b); });
      return S_OK;
    case MASK_LENSCORRECT: {
      // The warp writes the input's size into the output.
      if (!Holds(output, mask1)) return E_INVALIDARG;
      // pSetting carries no type or size; for this mode it must point to a whole LensWarpOperand,
      // style included.
      const LensWarpOperand operand = *static_cast<const LensWarpOperand*>(pSetting);
      MaskLensCorrect warp;
      // The result can be dropped: the call fails on null buffers alone, and both were checked
      // above.
      warp.TransformMask(mask1, operand.setting, operand.nWarpStyle, output);
      return S_OK;
    }
    case MASK_CROPROTATE:
      // CropRotate checks its own sizes, the crop's against the output's.
      return CropRotate(mask1, *static_cast<const tagCropRotateSetting*>(pSetting), output);
    default:
      // The output keeps its previous content although the call succeeds.
      return S_OK;
  }
}

}  // namespace selkit
