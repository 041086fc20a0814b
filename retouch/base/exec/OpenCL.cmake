# The OpenCL layer's tests (vx_add_ocl_kernels comes from platform/ocl).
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
            ${CMAKE_CURRENT_LIST_DIR}/tests/kernels/Two.dots.cl
            ${CMAKE_CURRENT_LIST_DIR}/tests/kernels/Included.cl)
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
