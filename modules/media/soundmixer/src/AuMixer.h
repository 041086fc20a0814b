// The mixer object of the scripts' volume and mute controls: every answer
// is fixed on this platform and nothing is changed.
#pragma once

#include "support/PyCallback.h"

typedef int BOOL;

class VxAuMixer : public PyCallback {
 public:
  VxAuMixer();
  ~VxAuMixer() override;
  void SetCallback(PyObject* callable);
  BOOL setPlayVolume(double volume);
  void setMute(BOOL mute);
  BOOL setMasterMute(BOOL mute);
  double getPlayVolume();
  BOOL getMute();
  int getMaxVolume();
  bool isVistaSystemMute();
};
