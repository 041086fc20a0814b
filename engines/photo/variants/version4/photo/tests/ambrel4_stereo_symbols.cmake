# Fails unless the version-4 engine's stereo manager is built on the
# version-4 view creator (its dedicated workers), whose layout differs from
# the shared creator's: FILES is a ;-list, NM the symbol lister.
set(required
  "photo::ambrel4::StereoManager::StereoManager()"
  "engutil::ambrel4::DedicatedWorkers<photo::ambrel4::StereoImageCreator::ThreadParam>")
set(forbidden
  "MakeWorkers<photo::ambrel4::StereoImageCreator::ThreadParam")
set(what "the shared view creator")
include(${CMAKE_CURRENT_LIST_DIR}/../../../../tests/EngineSymbols.cmake)
