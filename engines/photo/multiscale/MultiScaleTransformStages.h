// The task codes of the wavelet transform's passes, one list for every
// version's MultiScaleTransform (which derives from MultiScaleTransformStages,
// so that its passes and callers name them as its own): the code a pass
// posts is what each worker's share switches on. The shared padded passes
// (MultiScaleTransformPasses.cpp) post the forward stages, the first-level
// inverse stages and the split inverse stages; the mixing of the four trees
// into complex pairs and back is version 4's
// (variants/version4/photo/multiscale/MultiScaleTransform.h), the averaging of the
// four reconstructions the shared transform's.
#pragma once

#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

struct MultiScaleTransformStages {
  enum TransformStage {
    FwdColsFirstLevel = 1,
    FwdRowsFirstLevel = 2,
    FwdCols = 3,
    FwdRows = 4,
    // The inverse's first level (the last one rebuilt): rows, then columns
    // written, added to or finished in the 16-bit plane.
    InvRowsLastLevel = 5,
    InvColsLastLevel = 6,
    InvColsLastLevelAdd = 7,
    InvColsLastLevelFinal = 8,
    // The float levels: a pass over two sources (the split bands) or one.
    InvRowsSplit = 9,
    InvRows = 10,
    InvColsSplit = 11,
    InvCols = 12,
    InvAverageTrees = 13,
    // The mixing of the trees into complex pairs (decompose) and back
    // (recompose), of the first level's 16-bit planes or the later levels'
    // float planes.
    DecomposeFirstLevel = 14,
    DecomposeRemainLevels = 15,
    RecomposeFirstLevel = 16,
    RecomposeRemainLevels = 17,
  };
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
