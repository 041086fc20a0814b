// The camera layer of the access plug-in: the delegate of the camera browser.
#pragma once

namespace vxingest {

class CameraDevices {
 public:
  CameraDevices() = default;
  ~CameraDevices() = default;
  CameraDevices(const CameraDevices&) = delete;
  CameraDevices& operator=(const CameraDevices&) = delete;

  // Stops browsing; later delegate calls are dropped.
  void end() {}
};

}  // namespace vxingest
