// The grab-cut runner as the version-6 engine compiles it.
#include "v5_grabcut_entry.inc"
