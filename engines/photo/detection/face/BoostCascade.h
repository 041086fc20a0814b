// The engine's face cascade: the records, loaders, pose pruning and window
// evaluation of the engine utility library, compiled in this engine's form
// (engines/engutil/variants/<engine>.h): stages without a skip flag, up to
// five subspaces, a bin count per weak classifier, and a shell that leaves
// the window's position to the scan.
#pragma once

#include "engutil/face/BoostFaceClassifier.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

using engutil::BoostSum;
using engutil::CascadeClassifier;
using engutil::CascadeClassifierShell;
using engutil::HaarEvaluator;
using engutil::HaarRect;
using engutil::StageClassifier;
using engutil::StageElement;
using engutil::WeakClassifier;

}  // namespace VX_PHOTO_NS
}  // namespace photo
