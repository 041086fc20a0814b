// The entry as the version-5 engine compiles it.
#include "UtilityEntry.inc"
