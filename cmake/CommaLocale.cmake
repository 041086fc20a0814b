# The decimal-comma runs: the test programs that turn numbers into text or
# text into numbers for a file, a record or a key run again in a locale whose
# decimal point is a comma (de_DE), taken at their start as a desktop front
# end takes the user's (VX_TEST_PROCESS_LOCALE, tests/harness). Each writes
# and reads what it does under "C": a number written or read by the process
# locale shows here. The locale is the installed one, or one made here with
# localedef when none is installed (in the build folder, through LOCPATH).
set(VX_COMMA_LOCALE de_DE.UTF-8)
set(vx_comma_env)
execute_process(COMMAND locale -a OUTPUT_VARIABLE vx_locales ERROR_QUIET)
if(NOT vx_locales MATCHES "(^|\n)de_DE\\.(utf8|UTF-8)(\n|$)")
  set(vx_locale_dir ${CMAKE_BINARY_DIR}/locales)
  if(NOT EXISTS ${vx_locale_dir}/${VX_COMMA_LOCALE}/LC_NUMERIC)
    find_program(VX_LOCALEDEF localedef)
    if(NOT VX_LOCALEDEF OR NOT EXISTS /usr/share/i18n/locales/de_DE)
      message(FATAL_ERROR "no decimal-comma locale for the tests: de_DE is neither installed nor can be "
                          "made (localedef and the locales package, scripts/packages.txt)")
    endif()
    file(MAKE_DIRECTORY ${vx_locale_dir})
    # localedef answers 1 for warnings about the source; the folder decides.
    execute_process(COMMAND ${VX_LOCALEDEF} -c -i de_DE -f UTF-8 ${vx_locale_dir}/${VX_COMMA_LOCALE}
                    OUTPUT_QUIET ERROR_QUIET)
    if(NOT EXISTS ${vx_locale_dir}/${VX_COMMA_LOCALE}/LC_NUMERIC)
      message(FATAL_ERROR "localedef could not make ${VX_COMMA_LOCALE} in ${vx_locale_dir}")
    endif()
  endif()
  set(vx_comma_env "LOCPATH=${vx_locale_dir}")
endif()

# Each program as a whole (its own test entries still run under "C").
set(vx_comma_programs
  platform_kit_test            # the shared number text (platform/VxNumberText.h)
  support_test                 # the carriers' text-to-number helpers
  ingest_access_metadata_test  # EXIF fractions of device import
  vx_codec_metadata_tests      # EXIF and XMP items written and read
  colour_manager_test          # colour profile text
  lens_plugin_test             # lens XML and camera profiles
  lens_profiles_test
  catalogue_db_test            # the catalogue's SQL values
  panels_test                  # panel answers and their JSON record
  printing_test                # the print spool's printers and job files
  photo_face_cascade_test)     # cascade models as text
list(APPEND vx_comma_env ${VX_TEST_ENV} "LC_ALL=${VX_COMMA_LOCALE}" "VX_TEST_PROCESS_LOCALE=1")
if(VX_SANITIZE)
  list(APPEND vx_comma_env
    "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/cmake/comma-locale-leaks.supp:print_suppressions=0")
endif()
foreach(program IN LISTS vx_comma_programs)
  # The harness's part that takes the locale, in programs that use nothing
  # else of it.
  target_link_options(${program} PRIVATE LINKER:--undefined=vx_test_process_locale)
  add_test(NAME comma_locale/${program} COMMAND $<TARGET_FILE:${program}>)
  set_tests_properties(comma_locale/${program} PROPERTIES LABELS "native;comma_locale"
    ENVIRONMENT "${vx_comma_env}")
endforeach()
