// What the variants test calls in each engine's copy of the library; the
// entry files compile VariantEntry.inc once for each copy.
#pragma once

namespace variant_entry {
namespace faryn {
int Log(const char* text);  // tq_dprintf("%s", text) of that copy
bool LockIsReentrant();     // whether its PCritSec lets the holder take it again
}  // namespace faryn
namespace probe {
int Log(const char* text);
bool LockIsReentrant();
}  // namespace probe
}  // namespace variant_entry
