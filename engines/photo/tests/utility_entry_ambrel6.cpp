// The entry as the version-6 engine compiles it.
#include "UtilityEntry.inc"
