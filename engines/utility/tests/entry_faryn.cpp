/*
 * Forwards text to tq_dprintf as an argument, never as the format.
 */
#include "VariantEntry.h"
#include "engutil/BasicClass/Common.h"

int variant_entry::FarynLog(const char* text) { return engutil::tq_dprintf("%s", text); }
