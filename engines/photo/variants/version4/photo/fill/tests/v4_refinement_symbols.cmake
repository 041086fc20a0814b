# Fails when the version-4 engine's source set carries a member that only
# the shared refinement class has (the class of the later versions, which
# shares its name with the engine's own): FILES is a ;-list, NM the symbol
# lister.
# (The offset penalty, the pass-map window and the predicted descent are
# shared operations the version-4 patch search takes.)
set(forbidden
  "MultiScaleRefinement::FastCost("
  "MultiScaleRefinement::GetMaskL2SAD("
  "MultiScaleRefinement::GetSrcMaskL2SAD("
  "MultiScaleRefinement::UpdateBlockSAD("
  "MultiScaleRefinement::InitializeSubsampleMV4x4(")
set(required "MultiScaleRefinement::GetBlockDistance(")
set(what "the shared refinement")
include(${CMAKE_CURRENT_LIST_DIR}/../../../../../tests/EngineSymbols.cmake)
