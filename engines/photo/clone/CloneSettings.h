// The clone's settings with their defaults: an engine's settings header
// (base/Ambrel<N>Settings.h) that defines one of these in photo::<ns>::settings
// hides the default, since a qualified name found in the namespace itself
// never looks into the namespaces it uses.
//   kCloneLogsEveryGet  the clone manager's Get calls each log their call
//                       and, once the patch tool has run, their completion;
//                       false: only the planar Gets log their call and only
//                       the planar clone its completion.
#pragma once

#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {
namespace settings {
namespace clone_defaults {

inline constexpr bool kCloneLogsEveryGet = false;

}  // namespace clone_defaults
using namespace clone_defaults;
}  // namespace settings
}  // namespace VX_PHOTO_NS
}  // namespace photo
