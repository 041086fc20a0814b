// The tools' frames. Each tool's own operations come with the tool; until
// then a tool holds no engine object and its release hook has nothing to do.
#include "edittool/BurstShotWrapper.h"
#include "edittool/CinemaGraphWrapper.h"
#include "edittool/FaceSwapWrapper.h"
#include "edittool/PanoramaWrapper.h"
#include "support/AssertLine.h"

FaceSwapWrapper::FaceSwapWrapper() = default;
FaceSwapWrapper::~FaceSwapWrapper() = default;
void FaceSwapWrapper::m_fnReleaseEngineObjects() {}

PanoramaWrapper::PanoramaWrapper() = default;
PanoramaWrapper::~PanoramaWrapper() = default;
void PanoramaWrapper::m_fnReleaseEngineObjects() {}

BurstShotWrapper::BurstShotWrapper() = default;
BurstShotWrapper::~BurstShotWrapper() = default;
void BurstShotWrapper::m_fnReleaseEngineObjects() {}

CinemaGraphWrapper::CinemaGraphWrapper() = default;
CinemaGraphWrapper::~CinemaGraphWrapper() = default;
void CinemaGraphWrapper::m_fnReleaseEngineObjects() {}
