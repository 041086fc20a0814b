// The task codes of the shared wavelet transform's passes (MultiScaleTransform
// derives from MultiScaleTransformStages, so that its passes and callers name
// them as its own): the code a pass posts is what each worker's share
// switches on; any other value makes the workers do nothing. Version 4's
// transform numbers its passes in its own list
// (variants/version4/photo/multiscale/MultiScaleTransform.h), which also
// gives the names the shared padded passes post.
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
  };
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
