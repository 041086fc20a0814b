# Fails when a file of the version-4 engine carries a clone manager other
# than the engine's own (the shared class of the later versions shares its
# name): FILES is a ;-list, NM the symbol lister.
set(forbidden "CloneManager::CloneManager(unsigned long)")
set(required "ambrel4::CloneManager::SetCloneImage(")
set(what "the shared clone manager")
include(${CMAKE_CURRENT_LIST_DIR}/../../../../../tests/EngineSymbols.cmake)
