// The probe's one use of the OpenCL layer: its device counts.
#include "PySystemProbe.h"
#include "ocl/OclDevice.h"

namespace systemprobe {

unsigned GpuDeviceCount() {
  try {
    return ocl::oclGetGPUCount();
  } catch (...) {
    return 0;  // the device query failed: no GPU to offer
  }
}

unsigned AllDeviceCount() {
  try {
    return ocl::oclGetDevCount();
  } catch (...) {
    return 0;
  }
}

}  // namespace systemprobe
