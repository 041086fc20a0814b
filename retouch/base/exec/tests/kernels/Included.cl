// Reads its constant from a header beside it in the kernel folder.
#include "IncludedValue.h"

__kernel void AddIncluded(__global int* data) { data[get_global_id(0)] += INCLUDED_VALUE; }
