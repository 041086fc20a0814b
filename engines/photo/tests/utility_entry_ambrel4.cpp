// The entry as the version-4 engine compiles it.
#include "UtilityEntry.inc"
