#include "AuMixer.h"

#include "support/DebugLog.h"

namespace {
void Entry(const char* signature) { dprintf("FUNCTION : %s%s", signature, "() entry"); }
}  // namespace

VxAuMixer::VxAuMixer() { Entry("VxAuMixer::VxAuMixer()"); }

VxAuMixer::~VxAuMixer() { Entry("virtual VxAuMixer::~VxAuMixer()"); }

void VxAuMixer::SetCallback(PyObject* callable) {
  Entry("void VxAuMixer::SetCallback(PyObject *)");
  PyCallback::SetCallback(callable);
}

BOOL VxAuMixer::setPlayVolume(double) {
  Entry("BOOL VxAuMixer::setPlayVolume(double)");
  return 1;
}

void VxAuMixer::setMute(BOOL) { Entry("void VxAuMixer::setMute(BOOL)"); }

BOOL VxAuMixer::setMasterMute(BOOL) {
  Entry("BOOL VxAuMixer::setMasterMute(BOOL)");
  return 1;
}

double VxAuMixer::getPlayVolume() {
  Entry("double VxAuMixer::getPlayVolume()");
  return 1.0;
}

BOOL VxAuMixer::getMute() {
  Entry("BOOL VxAuMixer::getMute()");
  return 0;
}

int VxAuMixer::getMaxVolume() {
  Entry("int VxAuMixer::getMaxVolume()");
  return 65535;
}

bool VxAuMixer::isVistaSystemMute() {
  Entry("bool VxAuMixer::isVistaSystemMute()");
  return false;
}
