// The 28 portable transform-and-blend members and the fill of the tool's
// member tables: entry N of each table blends by mode N.
#include <utility>

#include "layer/transform/TransformBlend.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {
namespace transform_tool {

namespace {

using MemberFn = int (*)(void*, int*);

template <int N>
constexpr MemberFn kPortable = &CTransformTool::Process_TransformBlend<CBlendMode<N>>;

template <size_t... N>
constexpr bool EntryNHoldsModeN(const MemberFn (&table)[sizeof...(N)], std::index_sequence<N...>) {
  return ((table[N] == kPortable<static_cast<int>(N)>) && ...);
}

template <size_t... N>
struct PortableTable {
  static constexpr MemberFn kEntries[sizeof...(N)] = {kPortable<static_cast<int>(N)>...};
};

template <size_t... N>
constexpr auto MakePortable(std::index_sequence<N...>) {
  return PortableTable<N...>{};
}

using Portable = decltype(MakePortable(std::make_index_sequence<BLEND_MODE_TOTAL>()));
static_assert(EntryNHoldsModeN(Portable::kEntries, std::make_index_sequence<BLEND_MODE_TOTAL>()),
              "entry N of the member table blends by mode N");

}  // namespace

void FillMemberTables(MemberFn portable[BLEND_MODE_TOTAL], MemberFn sse4[BLEND_MODE_TOTAL]) {
  for (int k = 0; k < BLEND_MODE_TOTAL; ++k) {
    portable[k] = Portable::kEntries[k];
    sse4[k] = Portable::kEntries[k];
  }
}

}  // namespace transform_tool
}  // namespace VX_LAYER_NS
}  // namespace Dorvik
