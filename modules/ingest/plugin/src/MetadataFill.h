// Filling the metadata record from the codec's item list.
#pragma once

#include <cstdint>

#include "codec/VxMetadata.h"
#include "ingest/MasterAccess.h"

namespace vxingest {

// Walks `items` in order; a later item overwrites what an earlier one wrote
// (an owned field's earlier value is freed first).
void FillMetadata(Metadata& record, const tagMetadataInfo* items, int32_t count);

// A float as a fraction: 0, NaN and infinities give 0 / 0; otherwise the
// "%f" text's digits over 10^6, reduced.
void FloatToFraction(float value, int32_t& numerator, int32_t& denominator);

// The codec's format for a read: 1, 2, 3 and 5 stay, everything else is 0
// (detect).
int32_t MetadataReadFormat(int format);

}  // namespace vxingest
