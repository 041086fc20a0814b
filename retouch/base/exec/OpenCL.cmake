# The kernel files the OpenCL layer of vx_retouch_exec reads.
set(VX_OCL_SCRAMBLER ${CMAKE_CURRENT_LIST_DIR}/tools/scramble_kernel.py CACHE INTERNAL "")

# vx_add_ocl_kernels(<target> DEST <folder> SOURCES <file.cl>...)
#   Writes each kernel source as <name>.ecl, scrambled, into <folder>/OCLKernels
#   and makes <target> depend on them. The layer reads them from the folder of
#   the library (or test program) that carries it.
function(vx_add_ocl_kernels target)
  cmake_parse_arguments(A "" "DEST" "SOURCES" ${ARGN})
  set(outputs)
  foreach(src IN LISTS A_SOURCES)
    get_filename_component(abs ${src} ABSOLUTE)
    get_filename_component(stem ${src} NAME_WLE)
    set(out ${A_DEST}/OCLKernels/${stem}.ecl)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${A_DEST}/OCLKernels
      COMMAND ${VX_PYTHON} ${VX_OCL_SCRAMBLER} ${abs} ${out}
      DEPENDS ${abs} ${VX_OCL_SCRAMBLER}
      COMMENT "Kernel file ${stem}.ecl"
      VERBATIM)
    list(APPEND outputs ${out})
  endforeach()
  add_custom_target(${target}_kernels DEPENDS ${outputs})
  add_dependencies(${target} ${target}_kernels)
endfunction()

if(VX_BUILD_TESTS)
  vx_add_gtest(retouch_ocl_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/ocl_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/tests/memory_pool_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/../common/tests/LogCapture.cpp
    INCLUDES ${CMAKE_CURRENT_LIST_DIR}/../common/tests
    LIBS vx_retouch_exec)
  vx_add_ocl_kernels(retouch_ocl_test DEST ${CMAKE_CURRENT_BINARY_DIR}
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/kernels/OclSelfTest.cl
            ${CMAKE_CURRENT_LIST_DIR}/tests/kernels/Broken.cl
            ${CMAKE_CURRENT_LIST_DIR}/tests/kernels/Empty.cl
            ${CMAKE_CURRENT_LIST_DIR}/tests/kernels/Two.dots.cl)
  # The same program on a machine without any OpenCL platform: the ICD loader
  # is pointed at an empty folder of vendor files.
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/no-ocl-vendors)
  vx_test_program_alone(retouch_ocl_test)
  add_test(NAME retouch_ocl_no_platform
    COMMAND retouch_ocl_test --gtest_filter=OclNoPlatform.*:MemoryPoolNoDevice.*)
  set_tests_properties(retouch_ocl_no_platform PROPERTIES
    ENVIRONMENT "${VX_TEST_ENV};OCL_ICD_VENDORS=${CMAKE_CURRENT_BINARY_DIR}/no-ocl-vendors;VX_EXPECT_NO_OPENCL=1"
    LABELS native)
endif()
