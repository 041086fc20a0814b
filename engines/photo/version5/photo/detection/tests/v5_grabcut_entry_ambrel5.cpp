// The grab-cut runner as the version-5 engine compiles it.
#include "v5_grabcut_entry.inc"
