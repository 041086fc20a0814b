// Views of a photo by a camera that turns about its centre, the photo a
// plane in front of it: neighbouring views differ by a pure rotation, as a
// panorama's photos do. View i looks `yawStep` degrees right of view i - 1;
// view `centreView` looks at (photoX, photoY); view `rolledView` is also
// turned by `rollDegrees` about its axis. Shared by the registration and
// stitch tests.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engutil/image/QvImage.h"

namespace panoramatest {

struct TurningViews {
  using Mat3 = std::array<double, 9>;
  using Ray = std::array<double, 3>;

  int width = 256, height = 192;
  double focal = 1.428 * 256;  // pixels
  double yawStep = 22.0;       // degrees
  double centreView = 1.0;
  int rolledView = -1;
  double rollDegrees = 0.0;
  double photoX = 512.0, photoY = 640.0;

  // World to camera of view i: the yaw, then the turn about the viewing axis.
  Mat3 Rotation(int i) const {
    const double yaw = (i - centreView) * yawStep * M_PI / 180.0;
    const double roll = (i == rolledView ? rollDegrees : 0.0) * M_PI / 180.0;
    const double cy = std::cos(yaw), sy = std::sin(yaw), cr = std::cos(roll), sr = std::sin(roll);
    const Mat3 ry = {cy, 0, -sy, 0, 1, 0, sy, 0, cy};
    const Mat3 rz = {cr, -sr, 0, sr, cr, 0, 0, 0, 1};
    Mat3 out{};
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 3; ++k) out[3 * r + c] += rz[3 * r + k] * ry[3 * k + c];
    return out;
  }

  // The world ray of a view's pixel, and a world ray's pixel in a view.
  Ray RayOf(int view, double x, double y) const {
    const Mat3 r = Rotation(view);
    const double d[3] = {x - (width - 1) / 2.0, y - (height - 1) / 2.0, focal};
    return {r[0] * d[0] + r[3] * d[1] + r[6] * d[2], r[1] * d[0] + r[4] * d[1] + r[7] * d[2],
            r[2] * d[0] + r[5] * d[1] + r[8] * d[2]};
  }
  void PixelOf(int view, const Ray& w, double& x, double& y) const {
    const Mat3 r = Rotation(view);
    const double d[3] = {r[0] * w[0] + r[1] * w[1] + r[2] * w[2], r[3] * w[0] + r[4] * w[1] + r[5] * w[2],
                         r[6] * w[0] + r[7] * w[1] + r[8] * w[2]};
    x = focal * d[0] / d[2] + (width - 1) / 2.0;
    y = focal * d[1] / d[2] + (height - 1) / 2.0;
  }

  // The photo point a world ray meets, the photo a plane a focal length in
  // front of the camera, (photoX, photoY) on its axis.
  void PhotoPointOf(const Ray& w, double& x, double& y) const {
    x = photoX + focal * w[0] / w[2];
    y = photoY + focal * w[1] / w[2];
  }
  // Channel c of the 8-bit photo at (x, y), bilinear; false when a sample
  // it needs lies outside the photo.
  static bool Sample(const engutil::QvImage* photo, double x, double y, int c, double& value) {
    if (!(x >= 0.0 && y >= 0.0 && x < photo->width - 1 && y < photo->height - 1)) return false;
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    const double fx = x - x0, fy = y - y0;
    auto at = [&](int xx, int yy) {
      return double(photo->imageData[int64_t(yy) * photo->rowStride + int64_t(xx) * photo->channels + c]);
    };
    value = (1 - fy) * ((1 - fx) * at(x0, y0) + fx * at(x0 + 1, y0)) +
            fy * ((1 - fx) * at(x0, y0 + 1) + fx * at(x0 + 1, y0 + 1));
    return true;
  }

  // View i of the 8-bit photo (bilinear samples, every channel); null when
  // it leaves the photo.
  engutil::QvImage* View(const engutil::QvImage* photo, int i) const {
    const int channels = photo->channels;
    engutil::QvImage* view = engutil::qvCreateImage(engutil::QvSize{width, height}, 8, channels);
    for (int r = 0; r < height; ++r) {
      for (int col = 0; col < width; ++col) {
        const Ray w = RayOf(i, col, r);
        double x = -1.0, y = -1.0, v = 0.0;
        if (w[2] > 0.0) PhotoPointOf(w, x, y);
        for (int c = 0; c < channels; ++c) {
          if (!Sample(photo, x, y, c, v)) {
            engutil::qvReleaseImage(&view);
            return nullptr;
          }
          view->imageData[int64_t(r) * view->rowStride + int64_t(col) * channels + c] =
              static_cast<unsigned char>(std::lround(v));
        }
      }
    }
    return view;
  }
};

// `count` colour views of a photo, `yawStep` degrees apart around its
// centre, each with a path to serve it by.
class TurningViewSet {
 public:
  // Views of `width` x `height` pixels (the focal length 1.428 widths).
  TurningViewSet(const char* photoPath, int count, double yawStep, int width = 256, int height = 192) {
    photo_.reset(engutil::qvLoadImageByCGImage(photoPath, 3));
    if (!photo_) return;
    views_.width = width;
    views_.height = height;
    views_.focal = 1.428 * width;
    views_.yawStep = yawStep;
    views_.centreView = (count - 1) / 2.0;
    views_.photoX = photo_->width / 2.0;
    views_.photoY = photo_->height / 2.0;
    for (int i = 0; i < count; ++i) {
      images_.emplace_back(views_.View(photo_.get(), i));
      if (!images_.back()) return;
      paths_.push_back("view" + std::to_string(i) + ".png");
    }
  }
  // Every view lies inside the photo.
  bool Loaded() const { return photo_ && !images_.empty() && paths_.size() == images_.size(); }
  const engutil::QvImage* Image(size_t i) const { return images_[i].get(); }
  const std::vector<std::string>& Paths() const { return paths_; }
  // What the views were cut from: the camera and the photo.
  const TurningViews& Truth() const { return views_; }
  const engutil::QvImage* Photo() const { return photo_.get(); }

 private:
  engutil::QvImagePtr photo_;
  TurningViews views_;
  std::vector<engutil::QvImagePtr> images_;
  std::vector<std::string> paths_;
};

// A wide photo (2560 x 1600) of plants, whose views hold many features.
inline constexpr const char* kWidePhoto = "/usr/share/backgrounds/mate/nature/Garden.jpg";

}  // namespace panoramatest
