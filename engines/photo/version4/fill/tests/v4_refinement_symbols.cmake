# Fails when the version-4 engine's source set carries a member that only
# the shared refinement class has (the class of the later versions, which
# shares its name with the engine's own): FILES is a ;-list, NM the symbol
# lister.
set(shared_only
  "MultiScaleRefinement::FastCost("
  "MultiScaleRefinement::PredictDescent("
  "MultiScaleRefinement::GetMaskL2SAD("
  "MultiScaleRefinement::GetPropagatePenalty("
  "MultiScaleRefinement::MaskWindow(")
foreach(file IN LISTS FILES)
  execute_process(COMMAND ${NM} -C ${file} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc ERROR_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${file}")
  endif()
  string(FIND "${symbols}" "MultiScaleRefinement::GetBlockDistance(" any)
  if(any EQUAL -1)
    message(FATAL_ERROR "${file} names no refinement member: nothing was checked")
  endif()
  foreach(name IN LISTS shared_only)
    string(FIND "${symbols}" "${name}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "${file} carries the shared refinement's ${name}")
    endif()
  endforeach()
endforeach()
