# The body of the symbol checks of an engine's source set (run with -P
# through a script that sets the lists and includes this file): each file
# of FILES (a ;-list), listed by NM, must carry every name of `required`
# (else nothing was checked) and no name of `forbidden`, the members of
# ${what} that shares its class names with the engine's own.
foreach(file IN LISTS FILES)
  execute_process(COMMAND ${NM} -C ${file} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc ERROR_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${file}")
  endif()
  foreach(name IN LISTS required)
    string(FIND "${symbols}" "${name}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${file} lacks ${name}: nothing was checked")
    endif()
  endforeach()
  foreach(name IN LISTS forbidden)
    string(FIND "${symbols}" "${name}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "${file} carries ${what}'s ${name}")
    endif()
  endforeach()
endforeach()
