// Prints, for each "R p1 p2 p3" line on stdin, the lens model's root-ratio
// table for that half-diagonal and profile, one entry per radius.
#include <cstdio>
#include <vector>

#include "retouch/effect/geometry/LensCorrect.h"

int main() {
  double R;
  tagLensCorrectParams p;
  while (std::scanf("%lf %lf %lf %lf", &R, &p.dParam1, &p.dParam2, &p.dParam3) == 4) {
    CLensCorrect lens;
    std::vector<double> table(static_cast<size_t>(2.5 + R));
    lens.m_fnCalPolynomRootVector(R, static_cast<int>(table.size()), p, table.data());
    for (double v : table) std::printf("%.17g ", v);
    std::printf("\n");
  }
  return 0;
}
