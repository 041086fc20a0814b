# Configures the tree without its tests under one sanitizer switch in a
# scratch build folder, and fails when that configure fails: a test-only
# setting made where no test is built (a property of a test program that is
# never made) stops only such a configure, which no build of the test run
# makes. The folder is removed afterwards.
#   cmake -DSOURCE=<tree> -DSCRATCH=<folder> -DSWITCH=VX_SANITIZE|VX_TSAN
#         -DCOMPILER=<C++ compiler> -DC_COMPILER=<C compiler> -P NoTestsConfigure.cmake
foreach(variable SOURCE SCRATCH SWITCH)
  if(NOT ${variable})
    message(FATAL_ERROR "NoTestsConfigure.cmake: no ${variable}")
  endif()
endforeach()
file(REMOVE_RECURSE ${SCRATCH})
set(compilers)
if(COMPILER)
  list(APPEND compilers -DCMAKE_CXX_COMPILER=${COMPILER})
endif()
if(C_COMPILER)
  list(APPEND compilers -DCMAKE_C_COMPILER=${C_COMPILER})
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${SCRATCH} -G Ninja -DVX_BUILD_TESTS=OFF -D${SWITCH}=ON ${compilers}
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
file(REMOVE_RECURSE ${SCRATCH})
if(NOT result EQUAL 0)
  message(FATAL_ERROR "configuring without the tests under ${SWITCH} failed (${result}):\n${output}")
endif()
