// The entry as the skin-retouch engine compiles it.
#include "VariantEntry.inc"
