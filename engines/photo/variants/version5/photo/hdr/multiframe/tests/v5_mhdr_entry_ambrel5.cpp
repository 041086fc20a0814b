// The entry as the version-5 engine compiles it.
#include "V5MhdrEntry.inc"
