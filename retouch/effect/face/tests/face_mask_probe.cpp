// Builds one face's face-thinning render data. Reads from stdin,
// little-endian: int32 width, height; eighteen float64, the x, y of the left
// eye's left corner, the right eye's right corner, the left and right ear
// tops, the chin, the mouth's left and right corners, its bottomlip2 and
// toplip1. Writes int32 result; when 0, float64 centre x, y, a, b, angle and
// feature extent, int64 left, top, right, bottom and the uint16 mask.
#include <cstdint>
#include <cstdio>

#include "retouch/effect/face/v7/FaceThinning.h"

int main() {
  int32_t size[2];
  double v[18];
  if (std::fread(size, sizeof size[0], 2, stdin) != 2 || std::fread(v, sizeof v[0], 18, stdin) != 18) return 2;
  FeaturePoints f;
  PointD* points[] = {&f.lEye.left, &f.rEye.right, &f.faceOutline.lEar.top, &f.faceOutline.rEar.top,
                      &f.faceOutline.chin, &f.mouth.left, &f.mouth.right, &f.mouth.bottomlip2, &f.mouth.toplip1};
  for (int i = 0; i < 9; ++i) *points[i] = PointD{v[2 * i], v[2 * i + 1]};
  CFaceThinning effect;
  SingleFaceThinningTaskData d;
  int32_t hr = effect.GenerateLiquifyFilter(f.lEye, f.rEye, f.faceOutline, f.mouth, d);
  if (hr == 0) hr = effect.GenerateFaceMask(f.faceOutline, f.mouth, d, size[0], size[1]);
  std::fwrite(&hr, sizeof hr, 1, stdout);
  if (hr == 0) {
    const double frame[] = {d.dCenterX, d.dCenterY, d.dA, d.dB, d.dTheta, d.dFeatureExtent};
    const int64_t rect[] = {d.rectFaceMask.left, d.rectFaceMask.top, d.rectFaceMask.right, d.rectFaceMask.bottom};
    std::fwrite(frame, sizeof frame[0], 6, stdout);
    std::fwrite(rect, sizeof rect[0], 4, stdout);
    std::fwrite(d.pnWeightMask, sizeof(unsigned short), static_cast<size_t>((rect[2] - rect[0]) * (rect[3] - rect[1])),
                stdout);
  }
  delete[] d.pdFilter;
  delete[] d.pdUpperFaceProtect;
  delete[] d.pdChinProtect;
  delete[] d.pnWeightMask;
  return 0;
}
