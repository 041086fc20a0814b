// The 28 portable transform-and-blend members and the fill of the tool's
// member tables: entry N of each table blends by mode N. The SSE4.1
// members are only named here; their own file instantiates them.
#include <utility>

#include "layer/transform/TransformBlend.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {
namespace transform_tool {

namespace {

using MemberFn = int (*)(void*, int*);

template <int N>
constexpr MemberFn kPortable = &CTransformTool::Process_TransformBlend<CBlendMode<N>>;

template <int N>
constexpr MemberFn kSSE4 = &CTransformTool::Process_TransformBlend_SSE4<CBlendMode_SSE4<N>>;

template <size_t... N>
constexpr bool EntryNHoldsModeN(const MemberFn (&portable)[sizeof...(N)], const MemberFn (&sse4)[sizeof...(N)],
                                std::index_sequence<N...>) {
  return ((portable[N] == kPortable<static_cast<int>(N)> && sse4[N] == kSSE4<static_cast<int>(N)>) && ...);
}

template <size_t... N>
struct Tables {
  static constexpr MemberFn kPortableEntries[sizeof...(N)] = {kPortable<static_cast<int>(N)>...};
  static constexpr MemberFn kSSE4Entries[sizeof...(N)] = {kSSE4<static_cast<int>(N)>...};
};

template <size_t... N>
constexpr auto MakeTables(std::index_sequence<N...>) {
  return Tables<N...>{};
}

using Members = decltype(MakeTables(std::make_index_sequence<BLEND_MODE_TOTAL>()));
static_assert(EntryNHoldsModeN(Members::kPortableEntries, Members::kSSE4Entries,
                               std::make_index_sequence<BLEND_MODE_TOTAL>()),
              "entry N of each member table blends by mode N");

}  // namespace

void FillMemberTables(MemberFn portable[BLEND_MODE_TOTAL], MemberFn sse4[BLEND_MODE_TOTAL]) {
  for (int k = 0; k < BLEND_MODE_TOTAL; ++k) {
    portable[k] = Members::kPortableEntries[k];
    sse4[k] = Members::kSSE4Entries[k];
  }
}

}  // namespace transform_tool
}  // namespace VX_LAYER_NS
}  // namespace Dorvik
