// The sequence runner as the version-6 engine compiles it.
#include "v5_clone_entry.inc"
