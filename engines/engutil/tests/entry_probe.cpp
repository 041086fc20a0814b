// The entry as the test form compiles it.
#include "VariantEntry.inc"
