# Fails when a file of the version-4 engine carries a member of the shared
# fill manager (the class of the later versions, which shares its name with
# the engine's own): FILES is a ;-list, NM the symbol lister.
set(forbidden
  "FillManager::SetFillImageChunk("
  "FillManager::SetProtectedRectangle("
  "FillManager::DetermineFillAlgorithm("
  "FillManager::MaskPaddingMeanValue("
  "FillManager::RunRequest(")
set(required "ambrel4::FillManager::SetFillImage(")
set(what "the shared fill manager")
include(${CMAKE_CURRENT_LIST_DIR}/../../../../tests/EngineSymbols.cmake)
