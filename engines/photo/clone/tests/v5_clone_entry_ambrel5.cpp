// The sequence runner as the version-5 engine compiles it.
#include "v5_clone_entry.inc"
