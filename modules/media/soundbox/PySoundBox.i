/* _PySoundBox: audio playback for scripts. One object, AudioBox, plays one
 * file at a time (play, pause, stop, whole-second seeks, volume, looping at
 * the last whole second) and reports "OpenOK", "OpenFail", "Repeat",
 * "Complete" and "Rate Change" to its callable. */
%include "project.i"
%include "WideText.i"
/* The loop flag: True, False or an int. */
%include "StrictBool.i"

%{
#include "AudioBox.h"
%}

%vx_wide_text_arg(const WCHAR*)

/* The built pair is returned as it is. */
%typemap(out) PyObject* "$result = $1 ? $1 : SWIG_Py_Void();";

bool IsDRMProtected(const WCHAR* path);

class AudioBox {
 public:
  AudioBox();
  ~AudioBox();
  void SetCallback(PyObject* callable);
  bool Open(const WCHAR* path);
  void Play();
  void Pause();
  void Stop();
  bool SetPos(float seconds);
  void SetLoop(bool loop);
  bool SetVolume(float volume);
  float GetPos();
  bool GetLoop();
  float GetVolume();
  float GetDuration();
  int GetRepeatCount();
  PyObject* CheckFile(const WCHAR* path);
  bool CheckAudioDevice();
};
