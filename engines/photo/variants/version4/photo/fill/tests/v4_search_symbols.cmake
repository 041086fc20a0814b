# Fails when the version-4 engine's source set lacks a patch-search member
# it compiles, or carries a member compiled against the later versions'
# block records or one that only the later versions' refinement class has:
# FILES is a ;-list, NM the symbol lister.
set(required
  "MultiScaleRefinement::MultiscaleInpaintMultiCore("
  "MultiScaleRefinement::UpdateReferenceBlock(photo::ambrel4::fill5::Block*"
  "MultiScaleRefinement::PropagateFromNeighbor("
  "MultiScaleRefinement::PropagateNotWait("
  "MultiScaleRefinement::PropagateWait("
  "MultiScaleRefinement::PatchRandomMatch("
  "MultiScaleRefinement::PatchPropagateMV("
  "MultiScaleRefinement::PatchMatchByRandomInBoundary("
  "MultiScaleRefinement::PatchMatchByMVFastInBoundary("
  "MultiScaleRefinement::ChooseBoundaryMV("
  "MultiScaleRefinement::UpdateVariance("
  "MultiScaleRefinement::UpdateByMeanShift("
  "MultiScaleRefinement::UpdateByMeanShiftWithPriority("
  "MultiScaleRefinement::SetStructureToBlock("
  "MultiScaleRefinement::GetBlockVariance(")
set(forbidden
  "(photo::ambrel4::Block*"
  "(photo::ambrel4::BlockSet*"
  "photo::ambrel4::BlockSet::"
  "MultiScaleRefinement::SetUsedThreadNumber("
  "MultiScaleRefinement::SetCancelState("
  "MultiScaleRefinement::SetProtectedRectangle("
  "MultiScaleRefinement::InitializeSubsampleMV2x2("
  "MultiScaleRefinement::UninitializeSubsampleMV("
  "MultiScaleRefinement::GetRefMaskL2SAD("
  "MultiScaleRefinement::GetNoMaskL2SAD(")
set(what "the later versions' refinement")
include(${CMAKE_CURRENT_LIST_DIR}/../../../../../tests/EngineSymbols.cmake)
