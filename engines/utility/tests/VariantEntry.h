// What the variants test calls in each engine's copy of the library.
#pragma once

namespace variant_entry {

// tq_dprintf("%s", text) of that copy.
int FarynLog(const char* text);
int ProbeLog(const char* text);

}  // namespace variant_entry
