// The photo engines' form of the library reads the engine's switches
// through its settings' hook (engutil/variants/ambrel.h); a fuzz target of
// that form alone has no engine, and no switches to read.
#include "engutil/core/VariantSettings.h"

void engutil::VX_ENGUTIL_NS::MakeEngineSwitches() {}
