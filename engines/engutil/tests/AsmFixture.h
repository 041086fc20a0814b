// Small synthetic models and shapes for the active shape model's tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "engutil/shapemodel/AsmMatrix.h"
#include "engutil/shapemodel/AsmRecords.h"

namespace engutil {
namespace testshapes {

// An n x 2 matrix of the given points, owned by the caller (tqmFree).
inline TqMat* ShapeMat(const std::vector<QvPoint2D64d>& points) {
  TqMat* m = tqmAlloc(static_cast<int32_t>(points.size()), 2);
  for (size_t i = 0; i < points.size(); ++i) {
    m->data[2 * i] = points[i].x;
    m->data[2 * i + 1] = points[i].y;
  }
  return m;
}

// A face-like outline of n points with its centroid near the origin and no
// point at (0, 0).
inline std::vector<QvPoint2D64d> Outline(int n) {
  std::vector<QvPoint2D64d> pts(n);
  for (int i = 0; i < n; ++i) {
    const double a = 2 * M_PI * i / n;
    pts[i] = {60 * std::cos(a) + 3 * std::sin(3 * a), 80 * std::sin(a) + 5 * std::cos(2 * a) + 1};
  }
  return pts;
}

// (x, y) -> scale * R(angle) (x, y) + (tx, ty).
inline QvPoint2D64d Similar(QvPoint2D64d p, double scale, double angle, double tx, double ty) {
  const double c = scale * std::cos(angle), s = scale * std::sin(angle);
  return {c * p.x - s * p.y + tx, s * p.x + c * p.y + ty};
}

// The model of these tests: `n` points, 2n x 2n orthonormal eigenvectors
// whose last four columns span the similarity directions of the mean shape
// (so that moving a shape along column 0 changes no alignment), eigenvalues
// 100, 81, 64, ... on level 0, one level.
inline void FillModel(tAsmModel& model, int n) {
  const std::vector<QvPoint2D64d> mean = Outline(n);
  const int m = 2 * n;
  model.nPoints = n;
  model.nMaxLev = 0;
  model.PyramidRatio = 2;
  tAsmLev& lev = model.AsmLevs[0];
  lev.AvShape = ShapeMat(mean);
  lev.EigVals = tqmAlloc(m, 1);
  for (int i = 0; i < m; ++i) lev.EigVals->data[i] = (10.0 - 0.4 * i) * (10.0 - 0.4 * i);

  // Gram-Schmidt over the mean, its quarter turn, the two shifts, then
  // fixed pseudo-random vectors.
  std::vector<std::vector<double>> basis;
  uint32_t seed = 12345;
  for (int k = 0; static_cast<int>(basis.size()) < m; ++k) {
    std::vector<double> v(m);
    for (int i = 0; i < n; ++i) {
      if (k == 0) {
        v[2 * i] = mean[i].x;
        v[2 * i + 1] = mean[i].y;
      } else if (k == 1) {
        v[2 * i] = -mean[i].y;
        v[2 * i + 1] = mean[i].x;
      } else if (k == 2) {
        v[2 * i] = 1;
      } else if (k == 3) {
        v[2 * i + 1] = 1;
      } else {
        for (int j = 0; j < 2; ++j) {
          seed = seed * 1103515245u + 12345u;
          v[2 * i + j] = static_cast<double>((seed >> 8) & 0xFFFF) / 65536.0 - 0.5;
        }
      }
    }
    for (const auto& b : basis) {
      double dot = 0;
      for (int i = 0; i < m; ++i) dot += v[i] * b[i];
      for (int i = 0; i < m; ++i) v[i] -= dot * b[i];
    }
    double len = 0;
    for (double x : v) len += x * x;
    len = std::sqrt(len);
    if (len < 1e-6) continue;
    for (double& x : v) x /= len;
    basis.push_back(v);
  }
  model.EigVecs = tqmAlloc(m, m);
  model.EigVecsT = tqmAlloc(m, m);
  for (int col = 0; col < m; ++col) {
    const std::vector<double>& e = basis[(col + 4) % m];
    for (int row = 0; row < m; ++row) model.EigVecs->data[row * m + col] = e[row];
  }
  tqmTranspose(model.EigVecs, model.EigVecsT);
  lev.EigsUsed = m;
  lev.BLimit = 1.8;
  lev.EigsUsedFinal = m;
  lev.BLimitFinal = 3.0;
}

}  // namespace testshapes
}  // namespace engutil
