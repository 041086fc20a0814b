#include "GaussRows.h"

#include <atomic>
#include <cstdint>
#include <mutex>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/HostInfo.h"

namespace gaussrows {

namespace {

std::atomic<bool> g_bEnabled{true};

// The passes against the library's separable filter on small planes: every
// tail width the passes have (up to two vectors and a remainder), the
// short symmetric rows of 3 and 5 taps and the running sums of 7 and 9,
// mirrored edges. A different build of the library (another summation
// order, no fused multiply-add) fails here, and the library's filter is
// used instead.
bool GiveTheLibrarysBytes() {
  uint32_t state = 12345;
  for (int r = 1; r <= 4; ++r) {
    const std::vector<float> taps = Taps(r, 0.45f * float(r) + 0.2f);
    const cv::Mat kernel(2 * r + 1, 1, CV_32F, const_cast<float*>(taps.data()));
    for (int w = 2 * r + 1; w <= 2 * r + 24; ++w) {
      const int h = 2 * r + 2;
      cv::Mat plane(h, w, CV_32F), expected;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          state = state * 1664525u + 1013904223u;
          plane.at<float>(y, x) = float(state >> 16);
        }
      cv::sepFilter2D(plane, expected, CV_32F, kernel, kernel, cv::Point(-1, -1), 0.0, cv::BORDER_REFLECT_101);
      std::vector<float> ext(static_cast<size_t>(w + 2 * r)), across(static_cast<size_t>(h * w)), out(static_cast<size_t>(w));
      for (int y = 0; y < h; ++y) {
        for (int x = -r; x < w + r; ++x)
          ext[size_t(x + r)] = plane.at<float>(y, cv::borderInterpolate(x, w, cv::BORDER_REFLECT_101));
        RowPass(ext.data(), &across[size_t(y) * w], w, taps.data(), r);
      }
      std::vector<const float*> rows(size_t(2 * r + 1));
      for (int y = 0; y < h; ++y) {
        for (int j = -r; j <= r; ++j)
          rows[size_t(j + r)] = &across[size_t(cv::borderInterpolate(y + j, h, cv::BORDER_REFLECT_101)) * w];
        ColumnPass(rows.data(), out.data(), w, taps.data(), r);
        for (int x = 0; x < w; ++x)
          if (out[size_t(x)] != expected.at<float>(y, x)) return false;
      }
    }
  }
  return true;
}

}  // namespace

std::vector<float> Taps(int r, float fSigma) {
  const cv::Mat k = cv::getGaussianKernel(2 * r + 1, fSigma > 0.0f ? double(fSigma) : 0.0, CV_32F);
  return std::vector<float>(k.ptr<float>(), k.ptr<float>() + 2 * r + 1);
}

bool Usable() {
  // With its optimised forms off the library runs its plain ones, whose
  // sums round otherwise: asked on every call, as it can be switched.
  if (!g_bEnabled.load(std::memory_order_relaxed) || !cv::useOptimized()) return false;
  static const bool bUsable = vxsys::CpuAllows(vxsys::CpuFeature::kAVX2) && vxsys::CpuAllows(vxsys::CpuFeature::kFMA) &&
                              cv::checkHardwareSupport(CV_CPU_AVX2) && cv::checkHardwareSupport(CV_CPU_FMA3) &&
                              GiveTheLibrarysBytes();
  return bUsable;
}

void SetEnabled(bool bEnabled) { g_bEnabled.store(bEnabled, std::memory_order_relaxed); }

}  // namespace gaussrows
