# Fails when the version-4 engine's source set carries a member that only
# the shared refinement class has (the class of the later versions, which
# shares its name with the engine's own): FILES is a ;-list, NM the symbol
# lister.
set(forbidden
  "MultiScaleRefinement::FastCost("
  "MultiScaleRefinement::PredictDescent("
  "MultiScaleRefinement::GetMaskL2SAD("
  "MultiScaleRefinement::GetPropagatePenalty("
  "MultiScaleRefinement::MaskWindow(")
set(required "MultiScaleRefinement::GetBlockDistance(")
set(what "the shared refinement")
include(${CMAKE_CURRENT_LIST_DIR}/../../../tests/EngineSymbols.cmake)
