#include "layer/edit/GradientTool.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "layer/edit/CurveTable.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {

namespace gradient_tool {

constexpr int kSize = CGradientTool::kTableSize;

// A stop's table index: the position clamped to 0.0-1.0 (NaN as 0.0), then
// trunc(1024 p) in single precision, so 0 to 1024.
float ClampPosition(float p) { return p > 0.0f ? (p < 1.0f ? p : 1.0f) : 0.0f; }
int IndexOf(float p) { return static_cast<int>(ClampPosition(p) * 1024.0f); }

// u + (((v - u) x curve) >> 14), arithmetic shift; 64-bit so that large
// stop values do not overflow.
int BlendAt(int u, int v, int s) {
  const int64_t d = (static_cast<int64_t>(v) - u) * curve_table[s];
  return static_cast<int>(u + (d >> 14));
}

// Bakes one group of stops into `channels` columns of the table starting at
// column `first`; values[c][k] is channel c's value at stop k.
void Bake(int (&table)[kSize][4], int first, int channels, int count, const float* positions,
          const int* const* values) {
  const float p0 = ClampPosition(positions[0]);
  if (p0 > 0.01) {
    const int end = IndexOf(p0);
    for (int j = 0; j < end; ++j)
      for (int c = 0; c < channels; ++c) table[j][first + c] = values[c][0];
  }
  for (int k = 0; k + 1 < count; ++k) {
    const int a = IndexOf(positions[k]), b = IndexOf(positions[k + 1]);
    for (int j = a; j < b; ++j) {
      const int s = ((j - a) * 1023) / (b - a);
      for (int c = 0; c < channels; ++c) table[j][first + c] = BlendAt(values[c][k], values[c][k + 1], s);
    }
  }
  const float last = ClampPosition(positions[count - 1]);
  const int i = IndexOf(last);
  if (last < 0.99 && i < kSize) {
    for (int j = i; j < kSize; ++j)
      for (int c = 0; c < channels; ++c) table[j][first + c] = values[c][count - 1];
  }
}

// A position truncated toward zero and clamped to the table (NaN as 0).
inline int ClampIndex(float t) { return t >= 1023.0f ? 1023 : (t > 0.0f ? static_cast<int>(t) : 0); }
inline int ClampIndex(double t) { return t >= 1023.0 ? 1023 : (t > 0.0 ? static_cast<int>(t) : 0); }

// 1/sqrt(l2): the processor's estimate refined by one Newton step.
float ReciprocalSqrt(float l2) {
#if defined(__SSE__) || defined(__x86_64__)
  const float r = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(l2)));
#else
  const float r = 1.0f / std::sqrt(l2);
#endif
  return r * -0.5f * (l2 * r * r - 3.0f);
}

constexpr float kPi = 3.1415927f;
constexpr float kTurn = 6.2831855f;
constexpr float kAngleScale = 162.8155f;

}  // namespace gradient_tool

CGradientTool::CGradientTool() { std::memset(m_table, 0, sizeof(m_table)); }
CGradientTool::~CGradientTool() = default;

HRESULT CGradientTool::SetColorReference(int nColorCount, float* pColorPositions, int* pRed, int* pGreen,
                                         int* pBlue, int nOpacityCount, float* pOpacityPositions,
                                         int* pOpacities) {
  if (nColorCount < 1 || nOpacityCount < 1) return E_INVALIDARG;
  // (Null stop arrays would be read through; the engine refuses them first.)
  if (!pColorPositions || !pRed || !pGreen || !pBlue || !pOpacityPositions || !pOpacities) return E_POINTER;
  const int* colours[3] = {pBlue, pGreen, pRed};
  gradient_tool::Bake(m_table, 0, 3, nColorCount, pColorPositions, colours);
  const int* opacities[1] = {pOpacities};
  gradient_tool::Bake(m_table, 3, 1, nOpacityCount, pOpacityPositions, opacities);
  return S_OK;
}

HRESULT CGradientTool::GetBoundingBox(Rect& box, GradientParam* param) {
  // (A null record has no boundary to read.)
  if (!param) return E_POINTER;
  box.left = 0;
  box.top = 0;
  box.right = param->Boundary_X_Direction;
  box.bottom = param->Boundary_Y_Direction;
  return S_OK;
}

HRESULT CGradientTool::DrawObject(BufferData* buffer, Point /*origin*/, GradientParam* param) {
  // (A null record has no mode or points to read.)
  if (!param) return E_POINTER;
  switch (param->enGradientMode) {
    case GRADIENT_MODE_LINEAR:
      return UpdateLinearMask(buffer, param->BeginPoint, param->EndPoint);
    case GRADIENT_MODE_RADIAL:
      return UpdateRadialMask(buffer, param->BeginPoint, param->EndPoint);
    case GRADIENT_MODE_ANGLE:
      return UpdateAngleMask(buffer, param->BeginPoint, param->EndPoint);
    case GRADIENT_MODE_REFLECTED:
      return UpdateReflectedMask(buffer, param->BeginPoint, param->EndPoint);
    case GRADIENT_MODE_DIAMOND:
      return UpdateDiamondMask(buffer, param->BeginPoint, param->EndPoint);
  }
  if (!buffer) return E_POINTER;
  if (param->BeginPoint == param->EndPoint) return E_INVALIDARG;
  return S_OK;
}

// Every pixel of the region of interest (clipped to the buffer: a region
// past the buffer's rows or columns would be written outside it) takes the
// entry indexOf(x, y) names; a buffer without pixels is refused rather than
// written through null.
template <class IndexOf>
HRESULT CGradientTool::Fill(BufferData* buffer, Point begin, Point end, IndexOf indexOf) {
  if (!buffer) return E_POINTER;
  if (begin == end) return E_INVALIDARG;
  // Each pixel takes four bytes: with a smaller step the last pixel of the
  // last row would be written past the buffer.
  if (buffer->nChannelNumber < 4) return E_INVALIDARG;
  const long left = std::max(buffer->rectROI.left, 0L);
  const long top = std::max(buffer->rectROI.top, 0L);
  const long right = std::min(buffer->rectROI.right, static_cast<long>(buffer->nWidth));
  const long bottom = std::min(buffer->rectROI.bottom, static_cast<long>(buffer->nHeight));
  if (left >= right || top >= bottom) return S_OK;
  if (!buffer->pBuffer) return E_POINTER;
  const ptrdiff_t stride = buffer->nStride, step = buffer->nChannelNumber;
  for (long y = top; y < bottom; ++y) {
    unsigned char* p = buffer->pBuffer + y * stride + left * step;
    for (long x = left; x < right; ++x, p += step) {
      const int* entry = m_table[indexOf(static_cast<float>(x), static_cast<float>(y))];
      p[0] = static_cast<unsigned char>(entry[0]);
      p[1] = static_cast<unsigned char>(entry[1]);
      p[2] = static_cast<unsigned char>(entry[2]);
      p[3] = static_cast<unsigned char>(entry[3]);
    }
  }
  return S_OK;
}

HRESULT CGradientTool::UpdateLinearMask(BufferData* buffer, Point begin, Point end) {
  const float bx = begin.x, by = begin.y, dx = end.x - bx, dy = end.y - by;
  const float l2 = dx * dx + dy * dy;
  const float kx = dx / l2, ky = dy / l2;
  return Fill(buffer, begin, end, [=](float x, float y) {
    return gradient_tool::ClampIndex((x * kx + ((y - by) * ky - bx * kx)) * 1023.0f);
  });
}

HRESULT CGradientTool::UpdateRadialMask(BufferData* buffer, Point begin, Point end) {
  const float bx = begin.x, by = begin.y, dx = end.x - bx, dy = end.y - by;
  const float l2 = dx * dx + dy * dy;
  const double k = static_cast<double>(1023.0f * gradient_tool::ReciprocalSqrt(l2));
  return Fill(buffer, begin, end, [=](float x, float y) {
    const float X = x - bx, Y = y - by;
    return gradient_tool::ClampIndex(std::sqrt(static_cast<double>(X * X + Y * Y)) * k);
  });
}

HRESULT CGradientTool::UpdateAngleMask(BufferData* buffer, Point begin, Point end) {
  const float bx = begin.x, by = begin.y, dx = end.x - bx, dy = end.y - by;
  const float l2 = dx * dx + dy * dy;
  const float length = std::sqrt(l2);
  return Fill(buffer, begin, end, [=](float x, float y) {
    const float X = x - bx, Y = y - by;
    const float c = (dx * X + dy * Y) / static_cast<float>(std::sqrt(static_cast<double>(X * X + Y * Y)) * length);
    float a;
    if (c > -1.00001f && c < -0.99999f)
      a = gradient_tool::kPi;
    else if (c > 0.99999f && c < 1.00001f)
      a = 0.0f;
    else
      a = std::acos(c);
    if (X * dy - Y * dx > 0.0f) a = gradient_tool::kTurn - a;
    return gradient_tool::ClampIndex(a * gradient_tool::kAngleScale);
  });
}

HRESULT CGradientTool::UpdateReflectedMask(BufferData* buffer, Point begin, Point end) {
  const float bx = begin.x, by = begin.y, dx = end.x - bx, dy = end.y - by;
  const float l2 = dx * dx + dy * dy;
  const float kx = dx / l2, ky = dy / l2;
  return Fill(buffer, begin, end, [=](float x, float y) {
    const float t = (x * kx + ((y - by) * ky - bx * kx)) * 1023.0f;
    return gradient_tool::ClampIndex(std::min(std::fabs(t), 1023.0f));
  });
}

HRESULT CGradientTool::UpdateDiamondMask(BufferData* buffer, Point begin, Point end) {
  const float bx = begin.x, by = begin.y, dx = end.x - bx, dy = end.y - by;
  const float l2 = dx * dx + dy * dy;
  return Fill(buffer, begin, end, [=](float x, float y) {
    const float X = x - bx, Y = y - by;
    return gradient_tool::ClampIndex((std::fabs(X * dx + Y * dy) + std::fabs(X * dy - Y * dx)) / l2 * 1023.0f);
  });
}

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
