/* The manager and interpolator interfaces as scripts call them (the native
 * declarations are in Interpolator.h). The manager comes from outside; the
 * module hands out no manager a script owns, so deleting one frees nothing.
 * Deleting an interpolator object gives its reference back. */
%{
#include "Interpolator.h"
%}

%nodefaultctor IInterpolatorManager;
%feature("unref") IInterpolatorManager "(void)$this;";
class IInterpolatorManager {
 public:
  void Lock();
  void Unlock();
  void Active(DWORD dwTime);
  void AddToActiveList(IInterpolator* pInterpolator);
  bool RemoveFromActiveList(IInterpolator* pInterpolator);
  void AddRenderEvent(void* hEvent);
  void RemoveRenderEvent(void* hEvent);
  void UnlockRenderEvent();
};

%nodefaultctor IInterpolator;
%feature("unref") IInterpolator "if ($this && $this->Release() > 0) VX_SELF_KEPT;";
/* A Release that destroys the interpolator ends the script object it was
 * called on as its delete would: the object is cleared (and every proxy
 * over it, which shares it), owns nothing, and what was read from it is
 * cleared with it (the freearg of swig/HandedOut.i). */
%vx_counted_release(IInterpolator)
class IInterpolator {
 public:
  long AddRef();
  long Release();
  float GetValue();
  void Ready();
  void Reset();
  void Stop();
  void Start();
  void Pause();
  bool IsStable();
  IInterpolatorManager* SetManager(IInterpolatorManager* pManager);
  IInterpolatorManager* GetManager();
};
