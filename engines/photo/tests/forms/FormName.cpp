// Compiled into the test engine's source set: names the forms its include
// root found.
#include <string>

#include "photo/tests/forms/Form.h"
#include "photo/tests/forms/SharedOnly.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

std::string FormNames() { return std::string(kFormName) + " " + kSharedOnlyName; }

}  // namespace VX_PHOTO_NS
}  // namespace photo
