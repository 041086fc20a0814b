/* _PyClipMaker: the clip maker for scripts. One object, PyClipMaker, shows
 * a video (open, play, seek, step, speed, volume, zoom, an overlay
 * rectangle, range marks), reports its events as strings to one callable
 * and writes frames as PNG files; two functions hide and restore the
 * application's menu items. */
/* The type table holds the clip maker and the basic pointer types below,
 * no more. */
#define VX_DECLARED_TYPES_ONLY
%include "project.i"
%include "WideText.i"
/* Bool arguments: True, False or an int; anything else is a type error. */
%include "StrictBool.i"

%{
#include "ClipMaker.h"
%}

%types(char*, double*, float*, int*, long*, long long*, unsigned char*, unsigned int*, unsigned long*,
       unsigned long long*, unsigned short*, wchar_t*);

%vx_wide_text_arg(wchar_t*)
%vx_wide_text_arg(const wchar_t*)
/* The text lives in the wrapper's own string: nothing to free. */
%typemap(freearg) wchar_t*, const wchar_t* ""

/* The window: any wrapped pointer, or None for none. */
%typemap(in) void* window {
  if ($input == Py_None) {
    $1 = nullptr;
  } else if (SWIG_ConvertPtr($input, &$1, 0, 0) != SWIG_OK) {
    SWIG_exception_fail(SWIG_TypeError, "in method '" "$symname" "', argument " "$argnum" " of type '" "void *" "'");
  }
}
%typemap(typecheck) void* window "$1 = 1;";

%include "FloatArgOverflow.i"

/* The built tuple is returned as it is. */
%typemap(out) PyObject* "$result = $1 ? $1 : SWIG_Py_Void();";

%feature("compactdefaultargs") PyClipMaker::Doinitialize;
%feature("compactdefaultargs") PyClipMaker::FastForward;
%feature("compactdefaultargs") PyClipMaker::Seek;
%feature("compactdefaultargs") PyClipMaker::SetTT;
%feature("compactdefaultargs") PyClipMaker::showShapeLayer;

void disableAppleMenu();
void restoreAppleMenu();

class PyClipMaker {
 public:
  PyClipMaker();
  virtual ~PyClipMaker();
  bool Doinitialize(bool b = true);
  bool Uninitialize();
  void SetCallback(PyObject* callable);
  bool OpenFile(wchar_t* path, bool b1, bool b2, int n);
  bool SetVideoWnd(void* window, int left, int top, int right, int bottom);
  bool Play();
  bool Pause();
  bool FastForward(float rate = 1.0);
  bool Stop();
  bool StepForward();
  bool StepBackward();
  bool Seek(double position, bool b = false);
  bool Snapshot(wchar_t* path);
  float getVolume();
  void setVolume(float volume);
  void setMute(bool mute);
  bool SetTransform(float tx, float ty, float sx, float sy, float e);
  double GetCurrentPos();
  double GetDuration();
  PyObject* GetVideoInfo(wchar_t* text);
  bool SetTT(float a, float b, float c, bool d = false);
  bool SetPreviewRect(float left, float top, float right, float bottom);
  bool ShowVideo(bool show);
  bool GetThumbnail(wchar_t* file, double position, wchar_t* output);
  bool SetMarkPos(double begin, double end);
  bool SetRealtimePreview(bool b, int n);
  bool LoadVideoCursor(const wchar_t* a, const wchar_t* b);
  bool SetVideoCursor(const wchar_t* a);
  void showShapeLayer(bool show = true);
  void drawShapeRect(float x, float y, float w, float h);
};

/* Functions with two argument forms: a count neither takes is refused
 * naming the forms. */
%include "OverloadGate.i"
%{
static const VxOverloadRow g_VxClipMakerOverloads[] = {
  {"PyClipMaker_Doinitialize", VxArgCountRange(1, 2), "    Doinitialize(bool)\n" "    Doinitialize()\n"},
  {"PyClipMaker_FastForward", VxArgCountRange(1, 2), "    FastForward(float)\n" "    FastForward()\n"},
  {"PyClipMaker_Seek", VxArgCountRange(2, 3), "    Seek(double,bool)\n" "    Seek(double)\n"},
  {"PyClipMaker_SetTT", VxArgCountRange(4, 5), "    SetTT(float,float,float,bool)\n" "    SetTT(float,float,float)\n"},
  {"PyClipMaker_showShapeLayer", VxArgCountRange(1, 2), "    showShapeLayer(bool)\n" "    showShapeLayer()\n"},
};
%}
%init %{
  if (!VxGateOverloads(m, d, g_VxClipMakerOverloads)) return NULL;
%}
