// The grab-cut runner as the version-4 engine compiles it.
#include "grabcut_forms_entry.inc"
