// Writes what the NumPy model of the fixed-point HSL steps needs: the HSV
// of a photo crop, the HSV the control maps it to under a fixed setting,
// and every table the steps read.
#include <cstdio>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "HslTestSetting.h"
#include "retouch/effect/colour/HSVColorControl.h"
#include "imaging/common/FastHSV.h"

namespace {

// Writes n raw elements in the machine's own byte order, with no header, and replaces a file that
// already exists.
template <class T>
bool Write(const char* prefix, const char* ext, const T* p, size_t n) {
  std::FILE* f = std::fopen((std::string(prefix) + ext).c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(p, sizeof(T), n, f) == n;
  // The close runs first, so the file is closed even after a short write; buffered data may also
  // fail only when it is flushed here.
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const cv::Mat photo = cv::imread(argv[1], cv::IMREAD_COLOR);
  if (photo.empty()) return 3;
  const int w = 96, h = 64;
  // A 640 x 480 photo is read from (272, 208). The photo must be at least 96 x 64, since OpenCV
  // rejects a rectangle that leaves the image.
  const cv::Mat crop = photo(cv::Rect((photo.cols - w) / 2, (photo.rows - h) / 2, w, h));

  CHSVSetting s = EverySlider();
  CHSVColorControl control;
  CHSVData data;
  if (control.GenerateEffectData(&s, &data) != S_OK) return 4;

  std::vector<int32_t> in, out;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const cv::Vec3b& p = crop.at<cv::Vec3b>(y, x);
      uint32_t H = 0, S, V;
      // OpenCV stores blue first, hence p[2] for red; the factor 257 stretches 0..255 to exactly
      // 0..65535.
      FastRGB48toHSV(PIXEL(p[2] * 257), PIXEL(p[1] * 257), PIXEL(p[0] * 257), H, S, V);
      in.insert(in.end(), {int32_t(H), int32_t(S), int32_t(V)});
      // Changes H, S and V in place, so the input triple has to be stored before this call.
      control.MapPixelINT(data, H, S, V);
      out.insert(out.end(), {int32_t(H), int32_t(S), int32_t(V)});
    }
  // Curves: adjuster (saturation, value, vibrancy), band, kind (low, high, cross).
  std::vector<int32_t> curves;
  // The 72 tables lie back to back at index 24 * adjuster + 3 * band + kind: the value adjuster's
  // high curve for band 2 is number 31.
  for (const ColorAdjuster* a : {&data.satAdjuster, &data.valueAdjuster, &data.vibrancyAdjuster})
    for (int b = 0; b < 8; ++b)
      for (CBasicAdjuster* const* k : {a->pCurveLow, a->pCurveHigh, a->pCurveCross})
        curves.insert(curves.end(), k[b]->GetTable(), k[b]->GetTable() + CHSVData::kCurveEntries);
  // The chain stops at the first failure, so later files are not written while earlier ones stay
  // on disk.
  const bool ok = Write(argv[2], ".in", in.data(), in.size()) && Write(argv[2], ".out", out.data(), out.size()) &&
                  Write(argv[2], ".curves", curves.data(), curves.size()) &&
                  Write(argv[2], ".hue", data.hueAdjuster.GetTable(), 36000) &&
                  Write(argv[2], ".sw", control.SaturationWeights(), CHSVColorControl::kWeightEntries) &&
                  Write(argv[2], ".vw", control.ValueWeights(), CHSVColorControl::kWeightEntries) &&
                  Write(argv[2], ".pow", control.SaturationPowers(),
                        CHSVColorControl::kPowRows * CHSVColorControl::kPowColumns);
  if (!ok) return 5;
  std::printf("%d %d\n", w, h);
  return 0;
}
