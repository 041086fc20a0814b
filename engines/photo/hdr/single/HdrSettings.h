// The single-image HDR settings an engine's settings header may give
// (base/Ambrel<N>Settings.h, namespace settings), with the version-6 form as the
// default for an engine that gives none:
//   kHdrInterleavedRows  worker k of N takes rows k, k + N, k + 2N, ... of a
//                        step; otherwise one contiguous band of the rows
//   kHdrLogInvalidImage  SetImage and GetImage write "HDRManager::SetImage
//                        invalid!" / "HDRManager::GetImage invalid!" (when
//                        the DumpInfo switch is on) for a picture they refuse
//   kHdrGuidedSourceScale  the fixed-point scale at which the guided filter
//                        sums its source values and squares
//   kHdrLazyWorkers      the worker-owning objects make no workers when
//                        built: the first pool handed down makes them on it,
//                        a later one is only stored (HdrWorkers.h)
// Read them as settings::kHdr...: a name the engine's header declares hides
// the default below.
#pragma once

#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {
namespace hdr_setting_defaults {

inline constexpr bool kHdrInterleavedRows = false;
inline constexpr bool kHdrLogInvalidImage = false;
inline constexpr float kHdrGuidedSourceScale = 10.0f;
inline constexpr bool kHdrLazyWorkers = false;

}  // namespace hdr_setting_defaults

namespace settings {
using namespace hdr_setting_defaults;
}  // namespace settings

}  // namespace VX_PHOTO_NS
}  // namespace photo
