// The S-shaped transition curve of the gradient tool: 1024 entries in
// 1/16384 units, non-decreasing from 0 to 16384.
#pragma once

namespace Dorvik {
inline namespace VX_LAYER_NS {

extern const int curve_table[1024];

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
