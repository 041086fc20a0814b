/* _PySoundMixer: the mixer object of the scripts' play-volume and mute
 * controls. Every answer is fixed on this platform. */
%include "project.i"

%{
#include "AuMixer.h"
%}

typedef int BOOL;

class VxAuMixer {
 public:
  VxAuMixer();
  ~VxAuMixer();
  void SetCallback(PyObject* callable);
  BOOL setPlayVolume(double volume);
  void setMute(BOOL mute);
  BOOL setMasterMute(BOOL mute);
  double getPlayVolume();
  BOOL getMute();
  int getMaxVolume();
  bool isVistaSystemMute();
};
