// Failed allocations on demand: test programs that link FailingAlloc.cpp get
// a posix_memalign of their own in front of the C library's, which fails one
// chosen call with ENOMEM.
#pragma once

#include <cstddef>

namespace failalloc {

// Only calls for which `counts(size)` holds are counted (all when null).
using SizeFilter = bool (*)(size_t size);

// The counted call after the next `calls` counted ones fails, once.
void FailAfter(int calls, SizeFilter counts = nullptr);
// No call fails from now on.
void FailNone();
// Whether the chosen call has come and failed since the last FailAfter.
bool Failed();
// Counted calls since the last FailAfter.
int Counted();

}  // namespace failalloc
