# Writes the fontconfig configuration the tests run under, so that what they
# measure does not depend on the fonts a machine happens to have:
#   cmake -DPACKAGES=<packages.txt> -DOUT=<fonts.conf> -P TestFonts.cmake
# It lists the font files of the font packages (fonts-*) the package list
# names, as dpkg lists them (a package not installed adds nothing), and
# rejects every other file of their folders; its cache folder lies beside it.
# The rules are those fontconfig's own package enables by default, less the
# user's and the administrator's (50-user, 51-local, which read files of
# their own); the font packages' own rules (their aliases) stay out.
# Ahead of those rules the platform's standard faces, Helvetica and Arial,
# are Liberation Sans whatever else is listed: fontconfig's stock aliases
# would make Helvetica the URW face where that package is there.
#
# Run at configure time and at every build (target vx_test_fonts), so that
# a package installed or removed since is seen; the file is rewritten only
# when it changes, and fontconfig's cache of the listed folders is brought
# up to date with fc-cache.
cmake_minimum_required(VERSION 3.20)

function(vx__xml out text)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Escapes what a fontconfig glob takes as a wildcard.
function(vx__glob out text)
  string(REGEX REPLACE "([][*?\\\\])" "\\\\\\1" text "${text}")
  vx__xml(text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

get_filename_component(folder ${OUT} DIRECTORY)
find_program(VX_DPKG_QUERY dpkg-query)
if(NOT VX_DPKG_QUERY)
  message(WARNING "test fonts: no dpkg-query; the tests' font configuration lists no font")
endif()

file(STRINGS ${PACKAGES} packages REGEX "^fonts-")
set(dirs)
set(files)
foreach(package IN LISTS packages)
  string(STRIP "${package}" package)
  if(NOT VX_DPKG_QUERY)
    break()
  endif()
  execute_process(COMMAND ${VX_DPKG_QUERY} -L ${package} OUTPUT_VARIABLE listed RESULT_VARIABLE status
                  ERROR_QUIET)
  if(NOT status EQUAL 0)
    continue()  # not installed here
  endif()
  string(REPLACE "\n" ";" listed "${listed}")
  foreach(path IN LISTS listed)
    if(path MATCHES "\\.(ttf|otf|ttc|otc|t1|pfb|pfa)$" AND EXISTS "${path}")
      list(APPEND files "${path}")
      get_filename_component(dir "${path}" DIRECTORY)
      list(APPEND dirs "${dir}")
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES dirs)
list(SORT dirs)
list(SORT files)

set(rules)
if(VX_DPKG_QUERY)
  execute_process(COMMAND ${VX_DPKG_QUERY} -L fontconfig-config OUTPUT_VARIABLE listed ERROR_QUIET)
  string(REPLACE "\n" ";" listed "${listed}")
  foreach(path IN LISTS listed)
    if(path MATCHES "^/etc/fonts/conf\\.d/([^/]+\\.conf)$")
      set(rule ${CMAKE_MATCH_1})
      if(NOT rule MATCHES "^5[01]-(user|local)\\.conf$")
        list(APPEND rules /usr/share/fontconfig/conf.avail/${rule})
      endif()
    endif()
  endforeach()
endif()

set(text "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n")
string(APPEND text "<!-- Written by cmake/TestFonts.cmake from ${PACKAGES}. -->\n<fontconfig>\n")
foreach(dir IN LISTS dirs)
  vx__xml(dir "${dir}")
  string(APPEND text "  <dir>${dir}</dir>\n")
endforeach()
vx__xml(cache "${folder}/cache")
string(APPEND text "  <cachedir>${cache}</cachedir>\n  <selectfont>\n    <acceptfont>\n")
foreach(file IN LISTS files)
  vx__glob(file "${file}")
  string(APPEND text "      <glob>${file}</glob>\n")
endforeach()
string(APPEND text "    </acceptfont>\n    <rejectfont><glob>*</glob></rejectfont>\n  </selectfont>\n")
foreach(family IN ITEMS Helvetica Arial)
  string(APPEND text "  <match target=\"pattern\">\n"
    "    <test name=\"family\"><string>${family}</string></test>\n"
    "    <edit name=\"family\" mode=\"prepend\" binding=\"strong\"><string>Liberation Sans</string></edit>\n"
    "  </match>\n")
endforeach()
foreach(rule IN LISTS rules)
  string(APPEND text "  <include ignore_missing=\"yes\">${rule}</include>\n")
endforeach()
string(APPEND text "</fontconfig>\n")

set(old "")
if(EXISTS ${OUT})
  file(READ ${OUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUT} "${text}")
endif()
find_program(VX_FC_CACHE fc-cache)
if(VX_FC_CACHE)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env FONTCONFIG_FILE=${OUT} ${VX_FC_CACHE} OUTPUT_QUIET ERROR_QUIET)
endif()
