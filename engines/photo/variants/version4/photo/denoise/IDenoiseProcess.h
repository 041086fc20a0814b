// The stages of the version-4 denoise chain that work on a whole picture
// (the multi-scale shell and the sharpener): each processes a picture in
// place and keeps its own copy of the settings. Owners hold the stages by
// value, so the base has no virtual destructor.
#pragma once

#include "photo/denoise/DenoiseRecordsV4.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class IDenoiseProcess {
 public:
  virtual int GetDenoiseImage(DenoiseImageYUV& image) = 0;
  virtual void SetDenoiseParameter(DenoiseParameter parameter) = 0;

 protected:
  ~IDenoiseProcess() = default;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
