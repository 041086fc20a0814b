#include "edittool/PyEditToolkit.h"

#include "support/AssertLine.h"
#include "support/DebugLog.h"

// One step of Uninitialize: a failure is printed with the step's own text.
#define EDITTOOL_STEP(call)                            \
  do {                                                 \
    const HRESULT hrStep = (call);                     \
    if (hrStep < 0) VxPrintFailedCall(#call, hrStep);  \
  } while (0)

PyEditToolkit::PyEditToolkit() { m_fnLoadAll(); }

// Virtual bases are made by the most derived class: these are the loaders
// every tool of the object shares.
PyEditToolkit::PyEditToolkit(const std::string& strFolder)
    : BufferAllocatorLoader(strFolder),
      AmbrelLoader(strFolder),
      YoskaLoader(strFolder),
      PanoramaLoader(strFolder),
      FarynLoader(strFolder) {
  m_fnLoadAll();
}

void PyEditToolkit::m_fnLoadAll() {
  dprintf("FUNCTION : %s%s", "PyEditToolkit::PyEditToolkit", "() entry");
  LoadBufferAllocator();
  LoadAmbrel();
  LoadYoska();
  LoadPanorama();
  LoadFaryn();
  dprintf("FUNCTION : %s%s", "PyEditToolkit::PyEditToolkit", "() end");
}

PyEditToolkit::~PyEditToolkit() {
  // The calls other script threads run on any tool end first; later ones
  // are refused.
  End();
  m_fnRelease();
}

bool PyEditToolkit::InOwnCallable() const { return OnToolWorker() || InEngineCallable() || InToolCall(); }

HRESULT PyEditToolkit::Uninitialize() {
  // The HDR worker runs in the photo engine while it calls a script, the
  // face-swap engine in its own call, and a call of this object on this
  // thread waits for the callable it runs.
  if (InOwnCallable()) return E_FAIL;
  // Calls running on other threads end before what they use goes; one
  // that starts meanwhile is refused as busy. Another thread's
  // Uninitialize or end: busy.
  return Empty([this] { m_fnRelease(); }) ? S_OK : E_FAIL;
}

void PyEditToolkit::m_fnRelease() {
  // No library is closed while an object it made still exists.
  PanoramaWrapper::m_fnReleaseEngineObjects();
  BurstShotWrapper::m_fnReleaseEngineObjects();
  CinemaGraphWrapper::m_fnReleaseEngineObjects();
  FaceSwapWrapper::m_fnReleaseEngineObjects();
  SkinBeautifyWrapper::m_fnReleaseEngineObjects();
  CloneWrapper::m_fnReleaseEngineObjects();

  EDITTOOL_STEP(ReleaseFillImage());
  EDITTOOL_STEP(ReleaseMutiFrameHDR());
  EDITTOOL_STEP(FreePanorama());
  EDITTOOL_STEP(FreeYoska());
  EDITTOOL_STEP(FreeFaryn());
  EDITTOOL_STEP(FreeAmbrel());
  EDITTOOL_STEP(FreeBufferAllocator());
}
