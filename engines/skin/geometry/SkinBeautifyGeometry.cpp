// The resize switch over the utility library's resizer.
#include "skin/geometry/SkinBeautifyGeometry.h"

#include "platform/HostInfo.h"
#include "engutil/image/ImagePrimitiveCalls.h"

namespace skin {
// Reads the host's thread count with a floor of 1, and maps the engine's resize codes to the
// resizer's interpolation constants before passing both images on; neither function keeps state
// between calls.
inline namespace VX_SKIN_NS {

int32_t HostThreadCount() {
  int32_t count = 0;
  // A count of 0 or below is treated like a failed read, so callers can divide work by the result.
  if (!vxsys::ReadHostSetting("machdep.cpu.thread_count", &count) || count < 1) return 1;
  return count;
}

bool ResizeImage(const QvImage* source, QvImage* destination, Ambrel_Resize_Algorithm algorithm) {
  // The null tests come first because the channel comparison reads through both pointers.
  if (source == nullptr || destination == nullptr || source->channels != destination->channels) return false;
  int interpolation = 0;
  // The enumeration is a plain int32_t underneath, so a value such as 0 or 4 can arrive here; it
  // takes the default branch and the destination stays untouched.
  switch (algorithm) {
    case AMBREL_RESIZE_BILINEAR:
      interpolation = IPPI_INTER_LINEAR;
      break;
    case AMBREL_RESIZE_SUPER:
      interpolation = IPPI_INTER_SUPER;
      break;
    case AMBREL_RESIZE_NEAREST:
      interpolation = IPPI_INTER_NN;
      break;
    default:
      // Nothing resized is not a success.
      return false;
  }
  engutil::ippiResize(source, destination, interpolation);
  return true;
}

}  // namespace VX_SKIN_NS
}  // namespace skin
