// The rotation-only camera of the panorama bundle adjustment. A camera is a
// rotation quaternion (w, x, y, z, world to camera, stored unnormalised:
// every use normalises it) and a focal length f as a multiple of the working
// width W; a camera-frame direction (Cx, Cy, Cz) lands at
// u = (W - 1)/2 + W f Cx / Cz, v = (H - 1)/2 + W f Cy / Cz. Cz is not tested
// for sign: a point behind the camera is mirrored through the centre. The
// templates run on float (stored rotations), double (the model) and
// AutomaticDifferentiation<double> (the Jacobian).
#pragma once

#include <cmath>

#include "panorama/geometry/bundleadjust/AutoDiff.h"

namespace panorama {

// A quaternion length at or below this acts as the zero rotation.
constexpr double kQuaternionMinLength = 1e-9;

template <typename T>
struct Quaternion {
  T w, x, y, z;

  Quaternion() : w(T(0)), x(T(0)), y(T(0)), z(T(0)) {}
  Quaternion(T w_, T x_, T y_, T z_) : w(w_), x(x_), y(y_), z(z_) {}

  // The unit quaternion; the zero quaternion (constant components) when the
  // length is at most kQuaternionMinLength.
  Quaternion normalize() const {
    using std::sqrt;
    const T n = sqrt(w * w + x * x + y * y + z * z);
    if (!(ValueOf(n) > kQuaternionMinLength)) return Quaternion();
    return Quaternion(w / n, x / n, y / n, z / n);
  }
  Quaternion conj() const { return Quaternion(w, -x, -y, -z); }
  // Hamilton product this * b.
  Quaternion operator*(const Quaternion& b) const {
    return Quaternion(w * b.w - x * b.x - y * b.y - z * b.z, w * b.x + x * b.w + y * b.z - z * b.y,
                      w * b.y + y * b.w + z * b.x - x * b.z, w * b.z + z * b.w + x * b.y - y * b.x);
  }
};

template <typename T>
struct BA_Point3 {
  T x, y, z;
};

template <typename T>
struct BA_Point2 {
  T x, y;
};

template <typename T>
struct PAVector3 {
  T x, y, z;
};

// v rotated by the normalised q: the vector part of u (0, v) conj(u).
template <typename T>
PAVector3<T> RotateByQuaternion(const PAVector3<T>& v, const Quaternion<T>& q) {
  const Quaternion<T> u = q.normalize();
  const Quaternion<T> r = (u * Quaternion<T>(T(0), v.x, v.y, v.z)) * u.conj();
  return PAVector3<T>{r.x, r.y, r.z};
}

// The pixel position in the W x H working image of a world point seen by
// the camera (q, focal); focal is a multiple of the width.
template <typename T>
BA_Point2<T> project(const BA_Point3<T>& point, const Quaternion<T>& q, T focal, int width, int height) {
  const PAVector3<T> c = RotateByQuaternion(PAVector3<T>{point.x, point.y, point.z}, q);
  focal = focal * T(static_cast<double>(width));
  const T s = focal / c.z;
  return BA_Point2<T>{c.x * s + T((width - 1) / 2.0), c.y * s + T((height - 1) / 2.0)};
}

// The world viewing ray of pixel (px, py) of a W x H working image whose
// camera is rotation (w, x, y, z) and focal ratio f, in single precision:
// the camera ray with z = 1 turned by the inverse rotation.
inline PAVector3<float> FeatureRay(float px, float py, int width, int height, float focal, const float rotation[4]) {
  const float fw = static_cast<float>(width) * focal;
  const float rx = (px - static_cast<float>(width - 1) / 2.0f) / fw;
  const float ry = (py - static_cast<float>(height - 1) / 2.0f) / fw;
  const Quaternion<float> q = Quaternion<float>(rotation[0], rotation[1], rotation[2], rotation[3]).normalize();
  const Quaternion<float> r = (q.conj() * Quaternion<float>(0.0f, rx, ry, 1.0f)) * q;
  return PAVector3<float>{r.x, r.y, r.z};
}

}  // namespace panorama
