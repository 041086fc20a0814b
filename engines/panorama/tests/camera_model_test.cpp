// The rotation-only camera and its forward-mode derivatives: projections of
// known points, the feature ray, invariance to the quaternion's scale, the
// degenerate rotation, and the derivatives of a projection against central
// differences.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "panorama/geometry/bundleadjust/AutoDiff.h"
#include "panorama/geometry/bundleadjust/CameraModel.h"

namespace {

using panorama::AutomaticDifferentiation;
using panorama::BA_Point2;
using panorama::BA_Point3;
using panorama::Quaternion;
using AD = AutomaticDifferentiation<double>;

constexpr int kW = 640, kH = 480;

// `cam` holds the quaternion as w, x, y, z and then the focal length; `pt` is a world point.
BA_Point2<double> Project(const double cam[5], const double pt[3]) {
  return panorama::project(BA_Point3<double>{pt[0], pt[1], pt[2]}, Quaternion<double>(cam[0], cam[1], cam[2], cam[3]),
                           cam[4], kW, kH);
}

TEST(CameraModel, ProjectionTable) {
  struct Case {
    const char* name;
    double cam[5];
    double pt[3];
    double u, v;
  };
  // The principal point is (319.5, 239.5). Both offsets scale with the width, even the vertical
  // one: y = -0.2 at focal 2 gives 239.5 - 0.4 * 640 = -16.5, so a pixel outside the frame is
  // returned unclipped.
  const double cu = (kW - 1) / 2.0, cv = (kH - 1) / 2.0;
  const double s = std::sqrt(0.5);  // 90 degrees about y
  const Case cases[] = {
      {"centre", {1, 0, 0, 0, 1}, {0, 0, 1}, cu, cv},
      {"half right", {1, 0, 0, 0, 1}, {0.5, 0, 1}, cu + kW / 2.0, cv},
      {"focal scales offsets", {1, 0, 0, 0, 2}, {0.1, -0.2, 1}, cu + 0.2 * kW, cv - 0.4 * kW},
      {"quaternion scaled by -2.5", {-2.5, 0, 0, 0, 2}, {0.1, -0.2, 1}, cu + 0.2 * kW, cv - 0.4 * kW},
      {"behind the camera mirrored", {1, 0, 0, 0, 1}, {0.25, 0.1, -1}, cu - 0.25 * kW, cv - 0.1 * kW},
      // World +x turned onto the camera's axis: q rotates world to camera.
      {"quarter turn", {s, 0, -s, 0, 1}, {1, 0, 0}, cu, cv},
  };
  for (const Case& c : cases) {
    const BA_Point2<double> p = Project(c.cam, c.pt);
    EXPECT_NEAR(p.x, c.u, 1e-9) << c.name;
    EXPECT_NEAR(p.y, c.v, 1e-9) << c.name;
  }
}

TEST(CameraModel, ScaledQuaternionBlockPredictsTheSame) {
  const double cam[5] = {0.9, 0.1, -0.3, 0.2, 1.3};
  const double pt[3] = {0.2, 0.1, 1.1};
  const BA_Point2<double> ref = Project(cam, pt);
  // A negative factor covers q and -q being one rotation, and 0.01 keeps the norm near 0.01, far
  // above the 1e-10 that the next test sees collapse to zero. The focal length must stay unscaled.
  for (double k : {-2.5, 0.01, 7.0}) {
    const double scaled[5] = {cam[0] * k, cam[1] * k, cam[2] * k, cam[3] * k, cam[4]};
    const BA_Point2<double> p = Project(scaled, pt);
    EXPECT_NEAR(p.x, ref.x, 1e-9) << k;
    EXPECT_NEAR(p.y, ref.y, 1e-9) << k;
  }
}

TEST(CameraModel, TinyQuaternionActsAsZeroRotation) {
  const double cam[5] = {1e-10, 0, 0, 0, 1};
  const double pt[3] = {0.1, 0.2, 1};
  const BA_Point2<double> p = Project(cam, pt);
  // Normalising gives w = 0 here rather than 1, so callers must expect a non-finite pixel instead
  // of an unrotated one.
  EXPECT_FALSE(std::isfinite(p.x));
  EXPECT_FALSE(std::isfinite(p.y));
  const Quaternion<double> z = Quaternion<double>(1e-10, 0, 0, 0).normalize();
  EXPECT_EQ(z.w, 0.0);
}

TEST(CameraModel, FeatureRayInvertsTheProjection) {
  const float identity[4] = {1, 0, 0, 0};
  for (float f : {0.7f, 3.0f}) {
    // The principal pixel looks along the axis at whatever focal length, so both values must give
    // the same ray.
    const auto r = panorama::FeatureRay((kW - 1) / 2.0f, (kH - 1) / 2.0f, kW, kH, f, identity);
    EXPECT_FLOAT_EQ(r.x, 0.0f);
    EXPECT_FLOAT_EQ(r.y, 0.0f);
    EXPECT_FLOAT_EQ(r.z, 1.0f);
  }
  // Unnormalised stored rotation: the ray projects back onto its pixel.
  const float rot[4] = {1.8f, 0.2f, -0.4f, 0.1f};
  // The ray comes back in world coordinates, so the stored world-to-camera rotation has to be
  // undone in it. Its float precision is why the tolerance below is 1e-3 rather than 1e-9.
  const auto r = panorama::FeatureRay(100.0f, 400.0f, kW, kH, 1.2f, rot);
  const double cam[5] = {rot[0], rot[1], rot[2], rot[3], 1.2};
  const double pt[3] = {r.x, r.y, r.z};
  const BA_Point2<double> p = Project(cam, pt);
  EXPECT_NEAR(p.x, 100.0, 1e-3);
  EXPECT_NEAR(p.y, 400.0, 1e-3);
}

TEST(AutoDiff, SeedArithmetic) {
  AD a(3.0), b(5.0);
  a.SetDifferentialParameter(0, 2);
  b.SetDifferentialParameter(1, 2);
  // The constant carries no derivatives, so the sum must take its parameter count from the seeded
  // operand.
  const AD c = AD(10.0) + a;
  EXPECT_EQ(c.m_dValue, 13.0);
  ASSERT_EQ(c.m_nParameterCount, 2);
  EXPECT_EQ(c.m_pdDerivative[0], 1.0);
  EXPECT_EQ(c.m_pdDerivative[1], 0.0);
  const AD p = a * b;
  EXPECT_EQ(p.m_dValue, 15.0);
  // Product rule: the slot of `a` receives b = 5 and the slot of `b` receives a = 3.
  EXPECT_EQ(p.m_pdDerivative[0], 5.0);
  EXPECT_EQ(p.m_pdDerivative[1], 3.0);
  // Constant over a seed, seed over a constant, and the deep copy.
  const AD q = AD(6.0) / b;
  EXPECT_DOUBLE_EQ(q.m_pdDerivative[1], -6.0 / 25.0);
  const AD h = a / 2.0;
  EXPECT_DOUBLE_EQ(h.m_pdDerivative[0], 0.5);
  // Each value must own its derivative array; a shared one would let the write below change `p`.
  AD copy = p;
  copy.m_pdDerivative[0] = 99.0;
  EXPECT_EQ(p.m_pdDerivative[0], 5.0);
  EXPECT_EQ((AD(1.0) - AD(4.0)).m_nParameterCount, 0);
}

TEST(AutoDiff, ProjectionDerivativesMatchCentralDifferences) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> uq(-1.0, 1.0), uf(0.6, 2.0), ud(-0.4, 0.4);
  for (int trial = 0; trial < 50; ++trial) {
    // Slots 0-3 are the quaternion, 4 the focal length and 5-7 the point, filled in once the ray
    // is known.
    double x[8] = {1.0 + uq(rng), uq(rng), uq(rng), uq(rng), uf(rng), 0, 0, 0};
    // A point in front of the camera: the camera's axis turned back to world.
    const float rot[4] = {static_cast<float>(x[0]), static_cast<float>(x[1]), static_cast<float>(x[2]),
                          static_cast<float>(x[3])};
    // The pixel stays within x 200 to 440 and y 160 to 320, which keeps the point well away from
    // zero depth, where the differences would blow up.
    const auto ray = panorama::FeatureRay(static_cast<float>(320 + 300 * ud(rng)), static_cast<float>(240 + 200 * ud(rng)),
                                          kW, kH, static_cast<float>(x[4]), rot);
    x[5] = ray.x;
    x[6] = ray.y;
    x[7] = ray.z;

    AD v[8];
    for (int i = 0; i < 8; ++i) {
      v[i] = AD(x[i]);
      // Seeding follows the assignment, which would otherwise overwrite it. With a slot for each
      // input, one projection yields all eight partial derivatives.
      v[i].SetDifferentialParameter(i, 8);
    }
    const BA_Point2<AD> p =
        panorama::project(BA_Point3<AD>{v[5], v[6], v[7]}, Quaternion<AD>(v[0], v[1], v[2], v[3]), v[4], kW, kH);
    for (int i = 0; i < 8; ++i) {
      const double h = 1e-6;
      double xp[8], xm[8];
      for (int k = 0; k < 8; ++k) xp[k] = xm[k] = x[k];
      // The shifted quaternion is not renormalised, so the differences also cover the
      // normalisation inside the projection.
      xp[i] += h;
      xm[i] -= h;
      const BA_Point2<double> a = Project(xp, xp + 5), b = Project(xm, xm + 5);
      const double du = (a.x - b.x) / (2 * h), dv = (a.y - b.y) / (2 * h);
      // The tolerance is absolute up to a slope of 1 and relative beyond it: a slope of 640 allows
      // 6.4e-4.
      EXPECT_NEAR(p.x.Derivative(i), du, 1e-6 * std::max(1.0, std::fabs(du))) << trial << " " << i;
      EXPECT_NEAR(p.y.Derivative(i), dv, 1e-6 * std::max(1.0, std::fabs(dv))) << trial << " " << i;
    }
  }
}

}  // namespace
