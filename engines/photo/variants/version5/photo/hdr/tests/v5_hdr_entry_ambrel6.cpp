// The entry as the version-6 engine compiles it.
#include "V5HdrEntry.inc"
