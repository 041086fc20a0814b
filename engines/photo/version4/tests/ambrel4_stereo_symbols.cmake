# Fails unless the version-4 engine's stereo manager is built on the
# version-4 view creator (its dedicated workers), whose layout differs from
# the shared creator's: FILES is a ;-list, NM the symbol lister.
set(required
  "photo::ambrel4::StereoManager::StereoManager()"
  "photo::ambrel4::DedicatedWorkers<photo::ambrel4::StereoImageCreator::ThreadParam>")
set(forbidden
  "MakeWorkers<photo::ambrel4::StereoImageCreator::ThreadParam")
foreach(file IN LISTS FILES)
  execute_process(COMMAND ${NM} -C ${file} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc ERROR_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${file}")
  endif()
  foreach(name IN LISTS required)
    string(FIND "${symbols}" "${name}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${file} lacks ${name}")
    endif()
  endforeach()
  foreach(name IN LISTS forbidden)
    string(FIND "${symbols}" "${name}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "${file} carries the shared view creator's ${name}")
    endif()
  endforeach()
endforeach()
