# Fails when a file of the version-4 engine carries a member of the shared
# fill manager (the class of the later versions, which shares its name with
# the engine's own): FILES is a ;-list, NM the symbol lister.
set(shared_only
  "FillManager::SetFillImageChunk("
  "FillManager::SetProtectedRectangle("
  "FillManager::DetermineFillAlgorithm("
  "FillManager::MaskPaddingMeanValue("
  "FillManager::RunRequest(")
foreach(file IN LISTS FILES)
  execute_process(COMMAND ${NM} -C ${file} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc ERROR_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${file}")
  endif()
  string(FIND "${symbols}" "FillManager::InitlializeThreadPool(" own)
  if(own EQUAL -1)
    message(FATAL_ERROR "${file} names no version-4 fill manager member: nothing was checked")
  endif()
  foreach(name IN LISTS shared_only)
    string(FIND "${symbols}" "${name}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "${file} carries the shared fill manager's ${name}")
    endif()
  endforeach()
endforeach()
