// The namespace and settings of a copy of the selection engine's soft
// masking (the object, its strokes, the guided filter, the post-processing
// and the input converters). The selection engine compiles them into
// `kelto`; another engine that carries the soft masking compiles the same
// sources into a namespace of its own with
//   VX_SELECTION_NS        that namespace (a nested name such as
//                          panorama::kelto is allowed; default kelto)
//   VX_SELECTION_SETTINGS  optional: a header read here, before any of the
//                          namespace's declarations, which may define
//   VX_SOFT_MASKING_STROKE_MASK
//                          1: the object is driven by a stroke-mask image
//                          in place of brush strokes. Its header then also
//                          declares, in VX_SELECTION_NS, the ISoftMasking
//                          the object implements (slot 9 takes the mask),
//                          and the engine lists its own forms of the
//                          workspace build, the run, the matting's
//                          post-processing and the sample preparation.
//                          Default 0 (the brush-stroke object).
#pragma once

#ifndef VX_SELECTION_NS
#define VX_SELECTION_NS kelto
#endif

#ifdef VX_SELECTION_SETTINGS
#include VX_SELECTION_SETTINGS
#endif

#ifndef VX_SOFT_MASKING_STROKE_MASK
#define VX_SOFT_MASKING_STROKE_MASK 0
#endif
