// The grab-cut tests' pictures (grabcut_kit) as the working picture of an
// ImageInfo, for the subject detectors that read one.
#pragma once

#include <functional>
#include <memory>

#include "GrabcutTestKit.h"
#include "photo/image/ImageInfo.h"

namespace infokit {

// grabcut_kit::MakePicture's bytes and planes in the working picture.
std::unique_ptr<photo::ImageInfo> MakePicture(int width, int height,
                                              const std::function<grabcut_kit::Bgr(int, int)>& colour);
// The same with its grey plane (the mean of the three bytes).
std::unique_ptr<photo::ImageInfo> MakeGreyPicture(int width, int height,
                                                  const std::function<grabcut_kit::Bgr(int, int)>& colour);

}  // namespace infokit
