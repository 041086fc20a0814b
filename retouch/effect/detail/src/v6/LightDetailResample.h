// The 2x reduction and expansion of the light-detail filter, one target row
// at a time over a source given row by row (row(r) points at source row r),
// so that the whole-plane steps and the row-fused form run the same
// arithmetic.
#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>

namespace lightdetail {

inline constexpr float kDown[4] = {1.0f, 3.0f, 3.0f, 1.0f};

// The kernel is separable and the taps left out form a product of the
// columns and rows left out, so each target row is the weighted sum of up
// to four source rows, reduced along the row, over the product of the two
// weight sums. CH is the channel count where it is known at compile time
// (0: nChannel). pv holds sw x ch floats of scratch.
template <int CH, class FRow>
inline void DownRow(FRow row, float* d, int y, int sw, int sh, int dw, int nChannel, float* pv) {
  const int ch = CH ? CH : nChannel;
  const int64_t n = static_cast<int64_t>(sw) * ch;
  float rowW = 0;
  bool bFirst = true;
  for (int t = 0; t < 4; ++t) {
    const int r = 2 * y - 1 + t;
    if (r < 0 || r >= sh) continue;
    rowW += kDown[t];
    const float* s = row(r);
    const float w = kDown[t];
    if (bFirst)
      for (int64_t i = 0; i < n; ++i) pv[i] = w * s[i];
    else
      for (int64_t i = 0; i < n; ++i) pv[i] += w * s[i];
    bFirst = false;
  }
  if (bFirst) std::fill(pv, pv + n, 0.0f);
  const float inv = 1.0f / (8.0f * rowW);
  // Target columns whose four taps all lie inside: 2x - 1 >= 0 and
  // 2x + 2 < sw.
  const int xInner0 = 1, xInner1 = std::max(1, std::min(dw, (sw - 3) / 2 + 1));
  for (int x = xInner0; x < xInner1; ++x) {
    const float* a = pv + static_cast<int64_t>(2 * x - 1) * ch;
    float* o = d + static_cast<int64_t>(x) * ch;
    for (int c = 0; c < ch; ++c) o[c] = (a[c] + 3.0f * a[ch + c] + 3.0f * a[2 * ch + c] + a[3 * ch + c]) * inv;
  }
  for (int x = 0; x < dw; ++x) {
    if (x >= xInner0 && x < xInner1) continue;
    const int c0 = 2 * x - 1;
    float colW = 0;
    float* o = d + static_cast<int64_t>(x) * ch;
    for (int c = 0; c < ch; ++c) o[c] = 0.0f;
    for (int t = 0; t < 4; ++t) {
      const int col = c0 + t;
      if (col < 0 || col >= sw) continue;
      colW += kDown[t];
      for (int c = 0; c < ch; ++c) o[c] += kDown[t] * pv[static_cast<int64_t>(col) * ch + c];
    }
    const float div = colW * rowW;
    for (int c = 0; c < ch; ++c) o[c] = div > 0 ? o[c] / div : 0.0f;
  }
}

// The source on the even places of the target, the (1, 2, 1) kernel over
// the target's own places: a tap outside the target counts for nothing, an
// empty place only for the divisor. bSubtract takes the expansion from the
// target row instead of writing it.
template <int CH, bool bSubtract, class FRow>
inline void UpRow(FRow row, float* d, int y, int sw, int sh, int dw, int dh, int nChannel, float* pv) {
  const int ch = CH ? CH : nChannel;
  const int64_t n = static_cast<int64_t>(sw) * ch;
  const auto put = [](float& o, float value) {
    if (bSubtract)
      o -= value;
    else
      o = value;
  };
  const float rowW = 2.0f + (y > 0 ? 1.0f : 0.0f) + (y + 1 < dh ? 1.0f : 0.0f);
  bool bEmpty = false;
  if (y % 2 == 0) {
    if (y / 2 < sh) {
      const float* s = row(y / 2);
      for (int64_t i = 0; i < n; ++i) pv[i] = 2.0f * s[i];
    } else {
      bEmpty = true;
    }
  } else {
    const bool bUpper = (y - 1) / 2 < sh;
    const bool bLower = y + 1 < dh && (y + 1) / 2 < sh;
    if (bUpper && bLower) {
      const float* a = row((y - 1) / 2);
      const float* b = row((y - 1) / 2 + 1);
      for (int64_t i = 0; i < n; ++i) pv[i] = a[i] + b[i];
    } else if (bUpper) {
      const float* a = row((y - 1) / 2);
      for (int64_t i = 0; i < n; ++i) pv[i] = a[i];
    } else {
      bEmpty = true;
    }
  }
  if (bEmpty) std::fill(pv, pv + n, 0.0f);
  const float invInner = 1.0f / (4.0f * rowW);
  // Inner target columns 1 .. dw - 2: an even one takes its own source
  // column twice, an odd one the two beside it, all inside the source
  // while 2 i + 2 <= dw - 2 and i + 1 < sw.
  int i = 0;
  for (; 2 * i + 2 < dw - 1 && i + 1 < sw; ++i) {
    const float* a = pv + static_cast<int64_t>(i) * ch;
    float* odd = d + static_cast<int64_t>(2 * i + 1) * ch;
    float* even = odd + ch;
    for (int c = 0; c < ch; ++c) {
      put(odd[c], (a[c] + a[ch + c]) * invInner);
      put(even[c], (2.0f * a[ch + c]) * invInner);
    }
  }
  const int xDone = 2 * i + 1;  // columns 1 .. xDone - 1 are written
  for (int x = 0; x < dw; ++x) {
    if (x >= 1 && x < xDone) continue;
    const float colW = 2.0f + (x > 0 ? 1.0f : 0.0f) + (x + 1 < dw ? 1.0f : 0.0f);
    const bool bInner = x > 0 && x + 1 < dw;
    float* o = d + static_cast<int64_t>(x) * ch;
    for (int c = 0; c < ch; ++c) {
      float sum = 0.0f;
      if (x % 2 == 0) {
        if (x / 2 < sw) sum = 2.0f * pv[static_cast<int64_t>(x / 2) * ch + c];
      } else {
        if ((x - 1) / 2 < sw) sum += pv[static_cast<int64_t>((x - 1) / 2) * ch + c];
        if (x + 1 < dw && (x + 1) / 2 < sw) sum += pv[static_cast<int64_t>((x + 1) / 2) * ch + c];
      }
      put(o[c], bInner ? sum * invInner : sum / (colW * rowW));
    }
  }
}

// fn(std::integral_constant<int, CH>) with CH the channel count where it is
// 1 or 4 (the filter's luminance and its four images), else 0.
template <class F>
inline void WithChannels(int nChannel, F fn) {
  if (nChannel == 4)
    fn(std::integral_constant<int, 4>{});
  else if (nChannel == 1)
    fn(std::integral_constant<int, 1>{});
  else
    fn(std::integral_constant<int, 0>{});
}

}  // namespace lightdetail
