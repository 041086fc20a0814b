# The instruction-set checks of the test command (docs/ci.md):
# - isa_dispatch_check (label lint): tools/isa_check.py over the build's
#   compile_commands.json and objects: no file compiled for an instruction set
#   holds a processor check, and none of its inline copies meets a baseline
#   one;
# - cpulimit/<limit>/<test> (label cpulimit): the kernels' test programs and
#   the start script's test again with VX_CPU_LIMIT=avx2 and =baseline, so
#   every dispatcher takes the forms a processor without AVX-512, or without
#   anything past SSE2, takes. Only in the normal build: the limit proves the
#   dispatch, which no sanitizer changes. The start script's whole edit runs
#   there on the default photo at a quarter of its width and height (640 x
#   400, its tool steps 400 wide; the full size is the normal build's own
#   run): every adjustment and tool step reaches the same kernel forms on it
#   as at half and full size.
# Included before the project's folders, so that the programs these tests run
# whole stay programs of their own (vx_test_program_alone); the tests are
# added at the end of the top folder, once every program is declared.
if(NOT VX_BUILD_TESTS)
  return()
endif()

# The test programs of the kernels that have instruction-set forms, and of
# the limit itself.
set(VX_CPU_LIMIT_PROGRAMS
  sysinfo_host_test vx_pixels_test imageprims_colour_simd_test
  retouch_common_rommrgb_test retouch_effect_masks_test retouch_effect_tone_test retouch_effect_detail_test
  retouch_effect_hsl_test retouch_blur_strategy_test retouch_dehaze_test retouch_effect_lens_correct_test
  photo_bokeh_manager_test faceswap_video_convert_test layer_blend_test layer_blend_modes_test
  layer_contrast_modes_test layer_component_modes_test layer_engine_blend_test layer_mask_blur_test
  layer_styles_test layer_transform_blend_sse4_test layer_fill_test)
# Alone in every tree, so that each tree folds the same programs.
list(APPEND VX_CPU_LIMIT_PROGRAMS panorama_tone_fill_light_test panorama_color_converter_test)
vx_test_program_alone(${VX_CPU_LIMIT_PROGRAMS})
cmake_language(DEFER CALL vx__cpu_limit_tests)

function(vx__cpu_limit_tests)
  # clang at the address-sanitizer tree's -O1 keeps out of line the small
  # inline functions and library templates that gcc inlines in the shipped
  # build (and in this tree's gcc form): their copies there are checked by
  # the gcc trees, the processor checks by every tree.
  set(copies)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(copies --no-inline-copies)
  endif()
  add_test(NAME isa_dispatch_check COMMAND ${VX_PYTHON} ${CMAKE_SOURCE_DIR}/tools/isa_check.py ${copies} ${CMAKE_BINARY_DIR})
  set_tests_properties(isa_dispatch_check PROPERTIES LABELS lint)
  vx_add_pytest(isa_check_tool PATHS ${CMAKE_SOURCE_DIR}/tools/tests/test_isa_check.py)

  if(VX_SANITIZE OR VX_TSAN)
    return()
  endif()

  foreach(limit IN ITEMS avx2 baseline)
    foreach(program IN LISTS VX_CPU_LIMIT_PROGRAMS)
      if(NOT TARGET ${program})
        message(FATAL_ERROR "cmake/CpuLimit.cmake: no test program '${program}'")
      endif()
      add_test(NAME cpulimit/${limit}/${program} COMMAND ${program})
      set_tests_properties(cpulimit/${limit}/${program} PROPERTIES
        ENVIRONMENT "${VX_TEST_ENV};VX_CPU_LIMIT=${limit}" LABELS "native;cpulimit")
    endforeach()
    add_test(NAME cpulimit/${limit}/start_script
      COMMAND ${VX_PYTHON} -m pytest -q -p no:cacheprovider --rootdir=${CMAKE_SOURCE_DIR}
              ${CMAKE_SOURCE_DIR}/launcher/tests/test_start_script.py
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
    set_tests_properties(cpulimit/${limit}/start_script PROPERTIES
      ENVIRONMENT "${VX_PY_TEST_ENV};VX_CPU_LIMIT=${limit};VX_START_SCRIPT_PHOTO_SCALE=4" LABELS "script;cpulimit")
  endforeach()

  # A few kernel tests of this build run for real on processors without the
  # instructions, under Debian's qemu-user (QEMU 7.2): Haswell has AVX2 and
  # FMA but no AVX-512, Nehalem SSE4.2 but no AVX. Short filters: a test runs
  # ten to twenty times slower there. The HSV eight-pixel form is left out:
  # under QEMU's AVX2 it gives other bytes than on a processor (it passes on
  # one, and under the limits above).
  find_program(VX_QEMU_X86_64 qemu-x86_64)
  if(VX_QEMU_X86_64)
    set(VX_QEMU_TESTS
      "sysinfo_host_test|CpuLimit.*"
      "retouch_effect_masks_test|FixedTableRun.*:MaskExposure.*"
      "retouch_effect_tone_test|MappingStripes.*"
      "retouch_common_rommrgb_test|*"
      "retouch_effect_detail_test|LightDetailFilter.*:-*ByRows*"
      "retouch_blur_strategy_test|GaussianBlurIpp.*"
      "photo_bokeh_manager_test|BokehManagerConvolution.*"
      "faceswap_video_convert_test|FaceswapVideoConvert.RowKernel*")
    foreach(cpu IN ITEMS Haswell Nehalem)
      foreach(entry IN LISTS VX_QEMU_TESTS)
        string(REPLACE "|" ";" parts "${entry}")
        list(GET parts 0 program)
        list(GET parts 1 filter)
        add_test(NAME qemu/${cpu}/${program}
          COMMAND ${VX_QEMU_X86_64} -cpu ${cpu} $<TARGET_FILE:${program}> --gtest_filter=${filter})
        set_tests_properties(qemu/${cpu}/${program} PROPERTIES ENVIRONMENT "${VX_TEST_ENV}" LABELS "native;cpulimit")
      endforeach()
    endforeach()
  endif()
endfunction()
