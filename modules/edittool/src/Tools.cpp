// The tools' frames. Each tool's own operations come with the tool; until
// then a tool holds no engine object and its release hook has nothing to do.
#include "edittool/FaceSwapWrapper.h"
#include "support/AssertLine.h"

FaceSwapWrapper::FaceSwapWrapper() = default;
FaceSwapWrapper::~FaceSwapWrapper() = default;
void FaceSwapWrapper::m_fnReleaseEngineObjects() {}

