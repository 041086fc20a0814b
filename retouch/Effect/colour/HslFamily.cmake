# vx_retouch_effect_hsl: the hue-band colour control (per-band HSL with
# vibrancy, the frame the black-and-white, tint, splash and hue-shift
# effects share) and the self-contained 8-bit HSL control.
vx_add_source_set(vx_retouch_effect_hsl
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/src/HSVColorControl.cpp ${CMAKE_CURRENT_LIST_DIR}/src/HSVColorControl_SSE4.cpp
          ${CMAKE_CURRENT_LIST_DIR}/src/HSLColorControl.cpp
  INCLUDES ${CMAKE_CURRENT_LIST_DIR}/include
  LIBS vx_retouch_effect_tone vx_retouch_effect_base vx_retouch_exec)

vx_add_gtest(retouch_effect_hsl_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/hsl_bands_test.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/hsl_mapping_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/hsl_8bit_test.cpp
          ${CMAKE_SOURCE_DIR}/retouch/core/common/tests/LogCapture.cpp
  INCLUDES ${CMAKE_SOURCE_DIR}/retouch/core/common/tests ${CMAKE_SOURCE_DIR}/retouch/core/pipeline/tests
           ${CMAKE_SOURCE_DIR}/retouch/Effect/masks/tests
  LIBS vx_retouch_effect_hsl
  LABELS tsan)
# Only the four-pixel forms are compiled for SSE4.1; they are reached after
# the run-time check.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/src/HSVColorControl_SSE4.cpp
  PROPERTIES COMPILE_OPTIONS "-msse4.1")

# The model test: a tool maps a photo crop with the fixed-point steps and
# writes their tables; NumPy checks every pixel against the formulas.
if(VX_BUILD_TESTS)
  find_package(OpenCV REQUIRED COMPONENTS core imgcodecs)
  add_executable(hsl_model_tool ${CMAKE_CURRENT_LIST_DIR}/tests/hsl_model_tool.cpp)
  target_link_libraries(hsl_model_tool PRIVATE vx_retouch_effect_hsl opencv_core opencv_imgcodecs)
  vx_add_pytest(retouch_hsl_model PATHS colour/tests/test_hsl_model.py)
endif()
