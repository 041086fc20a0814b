// Whether the tests can reach an OpenCL device (PoCL's CPU device on every
// machine that has the platform).
#pragma once

#include "OclDevice.h"

inline bool HaveOpenCL() {
  try {
    auto& manager = ocl::oclGetManager();
    return manager.DevCount() > 0 && manager.SelDevice(CL_DEVICE_TYPE_ALL, 0) != nullptr &&
           manager.CurrentContext() != nullptr;
  } catch (...) {
    return false;
  }
}
