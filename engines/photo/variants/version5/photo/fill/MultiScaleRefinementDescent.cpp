// The small-diamond descent of one block (MultiScaleRefinementDescent.h),
// as a member of the engine's form of MultiScaleRefinement: candidates are
// costed with the variance distance plus the offset penalty, and the best
// source is offered to UpdateReferenceBlock.
#include "photo/fill/MultiScaleRefinementDescent.h"

#include <type_traits>

#include "photo/fill/MultiScaleRefinement.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

// The window radius of the descent: the version-4 record's search range,
// the later record's local search range.
template <typename Parameter, typename = void>
struct HasSearchRange : std::false_type {};
template <typename Parameter>
struct HasSearchRange<Parameter, std::void_t<decltype(Parameter::nSearchRange)>> : std::true_type {};

template <typename Parameter>
int32_t DescentRange(const Parameter& parameter) {
  if constexpr (HasSearchRange<Parameter>::value)
    return parameter.nSearchRange;
  else
    return parameter.nLocalSearchRange;
}

}  // namespace

void MultiScaleRefinement::AssignMVFast(Block* block, BlockSet* set, FillPoint position, FillPoint prediction,
                                        VisitedHandler* visited) {
  const auto cost = [&](FillPoint source, uint32_t bound) {
    const int32_t dx = source.x - position.x, dy = source.y - position.y;
    const uint32_t d = GetBlockDistance(set, position.x, position.y, dx, dy, BLOCK_SAD_VARIANCE, bound);
    return d + refinement::OffsetPenalty(m_fDistancePenalty, dx, dy, d);
  };
  const refinement::DescentResult found =
      refinement::SmallDiamondDescent(position, prediction, DescentRange(m_stFillParameter), m_nWidth, m_nHeight,
                                      visited, SDSP, cost);
  UpdateReferenceBlock(block, set, position.x, position.y, found.best.x - position.x, found.best.y - position.y, 0);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
