#include "BasicLasso.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "ModuleLog.h"

namespace selkit {

namespace {

// One row's horizontal sweep, from column 0 (bRight) or from column W - 1:
// state = pixel = (state AND pixel) OR outline, starting from the outline
// pixel of the first column. Eight pixels with no outline are passed over
// at once where the state cannot change them (selected inside a selected
// stretch) or clears them all (outside).
// One row's vertical step: previous = pixel = (previous AND pixel) OR
// outline, the three rows apart in memory (so the loop vectorises).
void StepRow(unsigned char* __restrict pRow, unsigned char* __restrict pPrev, const unsigned char* __restrict pLine,
             int64_t W) {
  for (int64_t x = 0; x < W; ++x) pRow[x] = pPrev[x] = static_cast<unsigned char>((pPrev[x] & pRow[x]) | pLine[x]);
}

void SweepRow(unsigned char* pRow, const unsigned char* pLine, int64_t W, bool bRight) {
  constexpr uint64_t kAll = ~uint64_t(0);
  unsigned char state = pLine[bRight ? 0 : W - 1];
  int64_t x = bRight ? 0 : W - 1;
  const int64_t step = bRight ? 1 : -1;
  while (bRight ? x < W : x >= 0) {
    const int64_t first = bRight ? x : x - 7;  // the eight pixels ahead
    if (first >= 0 && first + 8 <= W) {
      uint64_t row, line;
      std::memcpy(&row, pRow + first, 8);
      std::memcpy(&line, pLine + first, 8);
      if (line == 0 && (state == 0 || (state == 255 && row == kAll))) {
        if (state == 0) std::memset(pRow + first, 0, 8);
        x += 8 * step;
        continue;
      }
    }
    state = pRow[x] = static_cast<unsigned char>((state & pRow[x]) | pLine[x]);
    x += step;
  }
}

}  // namespace

HRESULT CBasicLasso::Initialize(const tagSelectData& mask) {
  m_vecPoints.clear();
  m_bufferData = MaskGeometry(mask);
  return S_OK;
}

HRESULT CBasicLasso::AddPoint(int nX, int nY) {
  tagLassoPoint point;
  point.nX = std::min(std::max(nX, 0), m_bufferData.nWidth - 1);
  point.nY = std::min(std::max(nY, 0), m_bufferData.nHeight - 1);
  m_vecPoints.push_back(point);
  return S_OK;
}

HRESULT CBasicLasso::GetBoundaryLength(int& nLength) {
  nLength = int(m_vecPoints.size());
  return S_OK;
}

HRESULT CBasicLasso::GetBoundary(tagLassoPoint* plpPath) {
  if (!plpPath) {
    PrintNullPointer("plpPath");
    return E_POINTER;
  }
  for (size_t i = 0; i < m_vecPoints.size(); ++i) {
    plpPath[i].nX = m_vecPoints[i].nX;
    plpPath[i].nY = m_vecPoints[i].nY;
  }
  return S_OK;
}

HRESULT CBasicLasso::ClearSelection() {
  m_vecPoints.clear();
  return S_OK;
}

HRESULT CBasicLasso::Uninitialize() {
  m_vecPoints.clear();
  m_bufferData = tagSelectData();
  return S_OK;
}

HRESULT CBasicLasso::m_fnLine(const tagLassoPoint& from, const tagLassoPoint& to, unsigned char* pImageLine,
                              int nStride, int nWidth, int nHeight) {
  if (!pImageLine) {
    PrintNullPointer("pImageLine");
    return E_POINTER;
  }
  if (from.nX == to.nX && from.nY == to.nY) return S_OK;
  const float fSlope = to.nX != from.nX ? float(to.nY - from.nY) / float(to.nX - from.nX) : 0.0f;
  const float fIntercept = float(to.nY) - float(to.nX) * fSlope;
  auto set = [&](int64_t x, int64_t y) {
    if (x >= 0 && x < nWidth && y >= 0 && y < nHeight) pImageLine[y * nStride + x] = 255;
  };
  for (int x = std::min(from.nX, to.nX); x <= std::max(from.nX, to.nX); ++x)
    set(x, int64_t(double(float(x) * fSlope + fIntercept) + 0.5));
  for (int y = std::min(from.nY, to.nY); y <= std::max(from.nY, to.nY); ++y)
    set(fSlope == 0.0f ? from.nX : int64_t(double((float(y) - fIntercept) / fSlope) + 0.5), y);
  return S_OK;
}

HRESULT CBasicLasso::EndSelection(tagSelectResult& result) {
  if (m_vecPoints.empty()) return E_FAIL;
  const tagSelectData& mask = result.mask;
  if (!mask.pBuffer) {
    PrintNullPointer("result.mask.pBuffer");
    return E_POINTER;
  }
  const int64_t W = mask.nWidth, H = mask.nHeight, S = mask.nStride;
  if (W <= 0 || H <= 0 || S < W) return E_INVALIDARG;
  for (const tagLassoPoint& p : m_vecPoints)
    if (p.nX < 0 || p.nX >= W || p.nY < 0 || p.nY >= H) return E_INVALIDARG;
  const size_t nBytes = size_t(S * H);
  if (m_vecPoints.size() == 1) {
    std::memset(mask.pBuffer, 0, nBytes);
    mask.pBuffer[m_vecPoints[0].nY * S + m_vecPoints[0].nX] = 255;
    return S_OK;
  }
  // calloc: large blocks come zeroed from the system, untouched pages never
  // written.
  std::unique_ptr<unsigned char, void (*)(void*)> outline(static_cast<unsigned char*>(std::calloc(nBytes, 1)),
                                                          std::free);
  if (!outline) return E_OUTOFMEMORY;
  HRESULT hr = S_OK;
  for (size_t i = 0; i < m_vecPoints.size(); ++i)
    hr |= m_fnLine(m_vecPoints[i], m_vecPoints[(i + 1) % m_vecPoints.size()], outline.get(), int(S), int(W), int(H));

  // Each sweep carries "outside" (0) along its direction until the outline
  // stops it: value = (previous AND current) OR outline, the border counting
  // as outside except where the outline runs along it. The down and right
  // sweeps run as one pass over the rows, the up and left ones as a second:
  // a row's horizontal sweep needs only that row's vertical result, and the
  // next row's vertical step reads the vertical result kept in `previous`.
  std::unique_ptr<unsigned char[]> previous(new (std::nothrow) unsigned char[size_t(W)]);
  if (!previous) return E_OUTOFMEMORY;
  unsigned char* const m = mask.pBuffer;
  const unsigned char* const o = outline.get();
  unsigned char* const prev = previous.get();
  std::memcpy(prev, o, size_t(W));
  for (int64_t y = 0; y < H; ++y) {
    unsigned char* pRow = m + y * S;
    const unsigned char* pLine = o + y * S;
    std::memset(pRow, 255, size_t(S));
    StepRow(pRow, prev, pLine, W);
    SweepRow(pRow, pLine, W, true);
  }
  std::memcpy(prev, o + (H - 1) * S, size_t(W));
  for (int64_t y = H - 1; y >= 0; --y) {
    unsigned char* pRow = m + y * S;
    const unsigned char* pLine = o + y * S;
    StepRow(pRow, prev, pLine, W);
    SweepRow(pRow, pLine, W, false);
  }
  m_vecPoints.clear();
  return hr;
}

}  // namespace selkit
