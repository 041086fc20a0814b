// A group ready for the composition: photos of a scene (a function of
// longitude and latitude) by cameras turned about the vertical axis, with
// exact projection matrices and extents, served by path through a fake
// host; the canvases laid out around the records' union. Shared by the
// render test and the render benchmark.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "StitchHost.h"
#include "TestImage.h"
#include "panorama/engine/PanoramaProcess.h"

namespace panoramatest {

// Channel c of the scene in direction (longitude, latitude), radians.
using Scene = std::function<unsigned char(float, float, int)>;

// A photo taken as the sphere's equirectangular picture around its centre,
// `pixelsPerRadian` on both axes, sampled bilinearly (held at its sides).
inline Scene EquirectangularScene(const engutil::QvImage* photo, float pixelsPerRadian) {
  return [photo, pixelsPerRadian](float theta, float phi, int c) {
    const float x = photo->width / 2.0f + pixelsPerRadian * theta;
    const float y = photo->height / 2.0f + pixelsPerRadian * phi;
    const int x0 = std::clamp(int(std::floor(x)), 0, photo->width - 2);
    const int y0 = std::clamp(int(std::floor(y)), 0, photo->height - 2);
    const float fx = std::clamp(x - x0, 0.0f, 1.0f), fy = std::clamp(y - y0, 0.0f, 1.0f);
    auto at = [&](int xx, int yy) {
      return float(photo->imageData[int64_t(yy) * photo->rowStride + int64_t(xx) * photo->channels + c]);
    };
    const float v = (1 - fy) * ((1 - fx) * at(x0, y0) + fx * at(x0 + 1, y0)) +
                    fy * ((1 - fx) * at(x0, y0 + 1) + fx * at(x0 + 1, y0 + 1));
    return static_cast<unsigned char>(std::lround(v));
  };
}

class RenderGroup {
 public:
  // Cameras turned by `yaws` (radians, right positive), each photo
  // width x height with a horizontal field of 2 x halfField. Tone mapping
  // is off (the records carry no gains).
  RenderGroup(const std::vector<float>& yaws, const Scene& scene, int width = 120, int height = 90,
              float halfField = 0.45f)
      : engine_(Create()), o_(*static_cast<panorama::PanoramaProcess*>(engine_.get())) {
    attached_ = host_.Attach(engine_.get());
    o_.m_setting.bNoToneMapping = true;
    focal_ = (width / 2.0f) / std::tan(halfField);
    for (size_t k = 0; k < yaws.size(); ++k) {
      panorama::ImageInfo camera(0, width, height, false, 0);
      camera.fFocalRatio = focal_ / static_cast<float>(width);
      camera.fRotation[0] = std::cos(-yaws[k] / 2);
      camera.fRotation[1] = 0.0f;
      camera.fRotation[2] = std::sin(-yaws[k] / 2);
      camera.fRotation[3] = 0.0f;
      panorama::ImageRenderingInfo record;
      record.nWidth = width;
      record.nHeight = height;
      record.strPath = "shot" + std::to_string(k) + ".jpg";
      camera.GetProjectionMatrix(record.matProjection);
      engutil::TqMatrix<float> inverse(3, 3);
      attached_ = attached_ && panorama::GetInverseMatrix_3x3(inverse, record.matProjection);
      const float* m = inverse.m_pData;
      photos_.push_back(std::make_unique<TestImage>(width, height, 3));
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          const float dx = m[0] * x + m[1] * y + m[2], dy = m[3] * x + m[4] * y + m[5];
          const float dz = m[6] * x + m[7] * y + m[8];
          const float theta = std::atan2(dx, dz), phi = std::asin(dy / std::sqrt(dx * dx + dy * dy + dz * dz));
          for (int c = 0; c < 3; ++c) photos_.back()->at(x, y)[c] = scene(theta, phi, c);
        }
      o_.ComputeImageSphericalROI(record);
      host_.Serve(record.strPath, photos_.back()->p);
      o_.m_vecRenderInfo.push_back(std::move(record));
    }
    Layout(1.0f);
  }
  ~RenderGroup() { o_.m_pPanoramaImage = nullptr; }  // ours, not the engine's
  RenderGroup(const RenderGroup&) = delete;
  RenderGroup& operator=(const RenderGroup&) = delete;

  // The host is attached and every camera has an inverse.
  bool Ready() const { return attached_; }
  panorama::PanoramaProcess& Of() { return o_; }
  float Scale() const { return focal_; }  // pixels per radian of the working canvas
  engutil::QvImage* Photo(size_t k) const { return photos_[k]->p; }
  // The working canvas around the records' union; an output `factor` times
  // as fine when factor > 1.
  void Layout(float factor) {
    panorama::SphericalROI all = panorama::kEmptySphericalROI;
    for (const panorama::ImageRenderingInfo& r : o_.m_vecRenderInfo) {
      all.fMinTheta = std::min(all.fMinTheta, r.sphericalROI.fMinTheta);
      all.fMaxTheta = std::max(all.fMaxTheta, r.sphericalROI.fMaxTheta);
      all.fMinPhi = std::min(all.fMinPhi, r.sphericalROI.fMinPhi);
      all.fMaxPhi = std::max(all.fMaxPhi, r.sphericalROI.fMaxPhi);
    }
    o_.m_fScale = focal_;
    o_.m_sizeInfo = panorama::PanoramaProcess::GetSphericalToPanoramaSize(all, focal_);
    o_.m_bOutputScaled = factor > 1.0f;
    o_.m_fOutputScale = focal_ * factor;
    o_.m_outputSizeInfo = panorama::PanoramaProcess::GetSphericalToPanoramaSize(all, o_.m_fOutputScale);
  }
  const panorama::PanoramaSizeInfo& OutputSize() const {
    return o_.m_bOutputScaled ? o_.m_outputSizeInfo : o_.m_sizeInfo;
  }
  // Renders into a new output image of the output canvas's size, filled
  // with 77 first (the renderer clears it).
  HRESULT Render() {
    output_ = std::make_unique<TestImage>(OutputSize().nWidth, OutputSize().nHeight, 3);
    output_->Fill(77);
    o_.m_pPanoramaImage = output_->p;
    o_.m_nProgressCount = 0;
    return o_.RenderSphericalPanorama();
  }
  TestImage& Output() { return *output_; }
  void Refuse(size_t k) { host_.RefuseSize(o_.m_vecRenderInfo[k].strPath); }

 private:
  struct Released {
    void operator()(IPanorama* p) const { panorama::ReleasePanoramaObject(&p); }
  };
  static IPanorama* Create() {
    IPanorama* p = nullptr;
    return panorama::CreatePanoramaObject(&p) == S_OK ? p : nullptr;
  }

  std::unique_ptr<IPanorama, Released> engine_;
  panorama::PanoramaProcess& o_;
  panotest::StitchHost host_;
  std::vector<std::unique_ptr<TestImage>> photos_;
  std::unique_ptr<TestImage> output_;
  float focal_ = 1.0f;
  bool attached_ = false;
};

}  // namespace panoramatest
