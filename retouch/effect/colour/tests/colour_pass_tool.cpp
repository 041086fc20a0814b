// Runs the white-balance pass over the middle of a photo and writes what a
// model needs beside the result, for the NumPy model test:
//   colour_pass_tool PHOTO OUT_PREFIX [4 TEMPERATURE TINT]
// writes OUT_PREFIX.in and .out (rows of 16-bit blue, green, red, alpha),
// .matrix (nine doubles) and .table (65536 32-bit curve entries; with
// version 4 the 65536 16-bit blue levels), and prints the width, the height
// and the gain.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "retouch/effect/colour/ColorTemperature.h"
#include "retouch/effect/colour/ColorTemperature4.h"

namespace {

bool Write(const std::string& path, const void* p, size_t n) {
  std::ofstream f(path, std::ios::binary);
  f.write(static_cast<const char*>(p), static_cast<std::streamsize>(n));
  return static_cast<bool>(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 6) {
    std::fprintf(stderr, "usage: %s PHOTO OUT_PREFIX [4 TEMPERATURE TINT]\n", argv[0]);
    return 2;
  }
  const bool bVersion4 = argc == 6;
  const cv::Mat photo = cv::imread(argv[1], cv::IMREAD_COLOR);
  if (photo.empty()) return 2;
  const int W = std::min(480, photo.cols), H = std::min(300, photo.rows);
  const int left = (photo.cols - W) / 2, top = (photo.rows - H) / 2;
  std::vector<PIXEL> in(static_cast<size_t>(W) * H * 4), out(in.size(), 0);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const cv::Vec3b p = photo.at<cv::Vec3b>(top + y, left + x);
      PIXEL* d = &in[(static_cast<size_t>(y) * W + x) * 4];
      for (int c = 0; c < 3; ++c) d[c] = static_cast<PIXEL>(p[c] * 257);
      d[3] = 65535;
    }
  auto buffer = [W, H](std::vector<PIXEL>& v) {
    tagPixelBuffer b;
    b.pBuffer = v.data();
    b.nWidth = W;
    b.nHeight = H;
    b.nStride = 4 * W;
    b.nChannelBoundary = 65535;
    b.eColorSpace = ROMMRGB_SPACE;
    return b;
  };
  tagWBSetting record;
  record.nWhitePointTemperature = 5000;
  record.nWhitePointTint = 0;
  record.nTemperature = bVersion4 ? std::atoi(argv[4]) : 7200;
  record.nTint = bVersion4 ? std::atoi(argv[5]) : 25;
  CWhiteBalanceSetting setting(record);
  CColorTemperature effect;
  CColorTemperature4 effect4;
  CWhiteBalanceData data;
  const tagPixelBuffer src = buffer(in);
  tagPixelBuffer dst = buffer(out);
  if (data.InitEffectData() != S_OK) return 1;
  if (bVersion4 ? effect4.GenerateEffectData(&setting, &data) != S_OK ||
                      effect4.TemperatureMatrixMultiplyProPhotoRGB(src, dst, &data) != S_OK
                : effect.GenerateEffectData(&setting, &data) != S_OK ||
                      effect.TemperatureMatrixMultiplyProPhotoRGB(src, dst, &data) != S_OK)
    return 1;
  const std::string prefix = argv[2];
  const bool bTable = bVersion4 ? Write(prefix + ".table", data.p_blue_correction_table, 65536 * sizeof(WORD))
                                : Write(prefix + ".table", data.toneCorrection.GetTable(), 65536 * sizeof(int));
  if (!bTable || !Write(prefix + ".in", in.data(), in.size() * 2) ||
      !Write(prefix + ".out", out.data(), out.size() * 2) ||
      !Write(prefix + ".matrix", data.dTransformMatrix, sizeof(data.dTransformMatrix)))
    return 1;
  std::printf("%d %d %.9f\n", W, H, data.dGain);
  return 0;
}
