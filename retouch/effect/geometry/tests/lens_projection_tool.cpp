// Prints, for each "w h vertical horizontal" line on stdin, the lens
// model's projection (the four rectangle corners mapped through it), the
// projection matrix and its inverse, or "fail" when none was computed.
#include <cstdio>

#include "retouch/effect/geometry/LensCorrect.h"

int main() {
  int w, h, v, hz;
  while (std::scanf("%d %d %d %d", &w, &h, &v, &hz) == 4) {
    CLensCorrect lens;
    if (lens.m_fnGetProjectMatrixIPP(w, h, v, hz) != S_OK) {
      std::printf("fail\n");
      continue;
    }
    const double x0 = w / 4, y0 = h / 4, x1 = x0 + w / 2 - 1, y1 = y0 + h / 2 - 1;
    const double xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
    const auto& m = lens.m_dProjMat;
    for (int i = 0; i < 4; ++i) {
      const double n = m[2][0] * xs[i] + m[2][1] * ys[i] + m[2][2];
      std::printf("%.17g %.17g ", (m[0][0] * xs[i] + m[0][1] * ys[i] + m[0][2]) / n,
                  (m[1][0] * xs[i] + m[1][1] * ys[i] + m[1][2]) / n);
    }
    for (const auto* mat : {&lens.m_dProjMat, &lens.m_dInvProjMat})
      for (const auto& row : *mat)
        for (double c : row) std::printf("%.17g ", c);
    std::printf("\n");
  }
  return 0;
}
