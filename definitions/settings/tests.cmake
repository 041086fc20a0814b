# Tests of the adjustment and mask setting records. Included by the shared
# definitions module's CMakeLists.txt.
vx_add_gtest(settings_native_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/settings_native_test.cpp
  LIBS vx_definitions)

# Records scripts cannot construct are made natively by a second module.
vx_add_script_module(_PySettingProbe INTERFACE ${CMAKE_CURRENT_LIST_DIR}/tests/settings_probe_module.i
  LIBS vx_definitions
  INCLUDES ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/tests
  OUTPUT_DIR ${VX_TEST_MODULES_DIR})
add_dependencies(_PySettingProbe _PySharedTypes)

file(RELATIVE_PATH vx_settings_tests ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_LIST_DIR}/tests)
vx_add_pytest(settings_records PATHS ${vx_settings_tests})

if(VX_BUILD_TESTS)
  add_test(NAME settings_generated COMMAND ${VX_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/generate.py --check)
endif()
