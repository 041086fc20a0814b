# One helper for every image engine family (photo, selection, panorama, skin,
# face ...): an engine is one settings header over its family's shared
# sources, compiled into a source set of its own, with the utility library in
# the engine's form and, unless NO_MODULE, the plug-in that exports exactly
# its entry points.
#
#   vx_add_engine(<Name> FAMILY <family> NS <ns> [SETTINGS <header>]
#                 SOURCES <files>... [COMMON_SOURCES <files>...]
#                 [VARIANTS <folder>...] [LIBS <targets>...]
#                 [UTILITY_SETTINGS <header>] [UTILITY_OPTIONS <option>...]
#                 [UTILITY_VARIANT <variant>]
#                 [EXPORTS <symbol>...] [EXPORT_SOURCES <files>...]
#                 [DEST <folder>] [NO_MODULE])
#       Makes, for one engine:
#       - vx_engutil_<ns>, the engine utility library in the engine's form
#         (settings engines/engutil/variants/<ns>.h, or UTILITY_SETTINGS;
#         UTILITY_OPTIONS go to vx_engutil_add_variant, e.g.
#         NO_FACE_DETECTOR). Its hooks (allocators, worker counts) may name
#         the engine's own functions: it links the engine's source set back.
#         With UTILITY_VARIANT the engine links the form vx_engutil_<variant>
#         made before (one the library's own tests or a module share) in
#         place of making one; that form's hooks name nothing of the
#         engine, so nothing links back;
#       - vx_<family>_<ns>, a source set compiling SOURCES with
#         VX_<FAMILY>_NS=<ns> and VX_<FAMILY>_SETTINGS=<header> (FAMILY in
#         capitals; the settings header is a path from the calling folder,
#         or absolute; an engine that is its family's only form may have
#         none, and then no VX_<FAMILY>_SETTINGS), linking the utility
#         library's form and LIBS;
#       - the plug-in <Name>.so (unless NO_MODULE) from EXPORT_SOURCES and the
#         source set, exporting EXPORTS and nothing else (a version script),
#         staged into the application's DEST (Kernel/ImageRetouch), or, with
#         no DEST, built into <build>/<family>-engines/ for tests only.
#       COMMON_SOURCES are compiled the same way into vx_<family>_<ns>_common,
#       which the source set links: the sources that a test form of the
#       engine object (vx_add_engine_form) takes as they are, so that they
#       compile once for the engine and its forms.
#       VARIANTS names the engine's own folders below engines/<family>/
#       (variants/version4, variants/version5,
#       tests/variants/probeform), most specific first. Each is an
#       include root searched before engines/, its headers in
#       <folder>/<family>/: "<family>/x/Y.h" then means <folder>/<family>/x/Y.h
#       of the first folder that has one, else the shared x/Y.h.
# docs/engines.md says how an engine is laid out and added.
# Each variant folder is an include root of its own (its headers lie in
# <folder>/<family>/), searched before engines/: the roots of FOLDERS into OUT.
function(vx__engine_roots out caller family)
  set(roots)
  foreach(folder IN LISTS ARGN)
    set(root ${CMAKE_SOURCE_DIR}/engines/${family}/${folder})
    if(NOT IS_DIRECTORY ${root}/${family})
      message(FATAL_ERROR "${caller}: no variant folder '${folder}/${family}'")
    endif()
    list(APPEND roots ${root})
  endforeach()
  set(${out} ${roots} PARENT_SCOPE)
endfunction()

function(vx_add_engine name)
  cmake_parse_arguments(A "NO_MODULE"
    "FAMILY;NS;SETTINGS;UTILITY_SETTINGS;UTILITY_VARIANT;DEST"
    "SOURCES;COMMON_SOURCES;VARIANTS;LIBS;UTILITY_OPTIONS;EXPORTS;EXPORT_SOURCES" ${ARGN})
  foreach(required FAMILY NS SOURCES)
    if(NOT A_${required})
      message(FATAL_ERROR "vx_add_engine(${name}): ${required} is required")
    endif()
  endforeach()
  if(NOT A_NO_MODULE AND (NOT A_EXPORTS OR NOT A_EXPORT_SOURCES))
    message(FATAL_ERROR "vx_add_engine(${name}): a plug-in needs EXPORTS and EXPORT_SOURCES (or NO_MODULE)")
  endif()
  if(A_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "vx_add_engine(${name}): unknown arguments '${A_UNPARSED_ARGUMENTS}'")
  endif()
  set(family ${A_FAMILY})
  string(TOUPPER ${family} FAMILY)
  set(defines VX_${FAMILY}_NS=${A_NS})
  if(A_SETTINGS)
    get_filename_component(settings ${A_SETTINGS} ABSOLUTE)
    if(NOT EXISTS ${settings})
      message(FATAL_ERROR "vx_add_engine(${name}): no settings header '${A_SETTINGS}'")
    endif()
    list(APPEND defines VX_${FAMILY}_SETTINGS="${settings}")
  endif()
  if(A_UTILITY_VARIANT)
    if(A_UTILITY_SETTINGS OR A_UTILITY_OPTIONS)
      message(FATAL_ERROR "vx_add_engine(${name}): UTILITY_VARIANT takes a form made before; its settings and options are that form's")
    endif()
    set(engutil vx_engutil_${A_UTILITY_VARIANT})
    if(NOT TARGET ${engutil})
      message(FATAL_ERROR "vx_add_engine(${name}): no utility library form '${engutil}'")
    endif()
  else()
    set(engutil vx_engutil_${A_NS})
    set(utility ${CMAKE_SOURCE_DIR}/engines/engutil/variants/${A_NS}.h)
    if(A_UTILITY_SETTINGS)
      get_filename_component(utility ${A_UTILITY_SETTINGS} ABSOLUTE)
    endif()
    vx_engutil_add_variant(${A_NS} SETTINGS ${utility} ${A_UTILITY_OPTIONS})
  endif()

  vx__engine_roots(roots "vx_add_engine(${name})" ${family} ${A_VARIANTS})

  set(set vx_${family}_${A_NS})
  # The utility library's hooks name the engine's globals: they link back to
  # the part that holds them (the common sources, when there are any).
  set(back ${set})
  set(common)
  if(A_COMMON_SOURCES)
    set(common ${set}_common)
    set(back ${common})
    vx_add_source_set(${common}
      SOURCES ${A_COMMON_SOURCES}
      DEFINES ${defines}
      LIBS ${engutil} ${A_LIBS})
    if(roots)
      target_include_directories(${common} BEFORE PUBLIC ${roots})
    endif()
  endif()
  vx_add_source_set(${set}
    SOURCES ${A_SOURCES}
    DEFINES ${defines}
    LIBS ${common} ${engutil} ${A_LIBS})
  if(NOT A_UTILITY_VARIANT)
    target_link_libraries(${engutil} INTERFACE ${back})
  endif()
  if(roots)
    target_include_directories(${set} BEFORE PUBLIC ${roots})
  endif()

  if(NOT A_NO_MODULE)
    set(dest ../../${family}-engines)
    if(A_DEST)
      set(dest ${A_DEST})
    endif()
    vx_add_plugin(${name} DEST ${dest}
      EXPORTS ${A_EXPORTS}
      SOURCES ${A_EXPORT_SOURCES}
      LIBS ${set})
    if(roots)
      target_include_directories(${name} BEFORE PRIVATE ${roots})
    endif()
  endif()
endfunction()

#   vx_add_engine_form(<set> OF <engine set> FAMILY <family>
#                      VARIANTS <folder>... SOURCES <files>...)
#       Makes the source set <set>: SOURCES compiled as the code of the
#       engine whose source set is <engine set> (its namespace, its
#       settings, its utility library), with VARIANTS (folders below
#       engines/<family>/, most specific first) as include roots searched
#       before the engine's own, linking the engine's common sources
#       (vx_add_engine ... COMMON_SOURCES) in place of compiling them again.
#       A test's engine object with test managers in place of some of the
#       engine's own is such a form: SOURCES are then the sources that see
#       those managers, and none of the common sources may.
function(vx_add_engine_form set)
  cmake_parse_arguments(A "" "OF;FAMILY" "SOURCES;VARIANTS" ${ARGN})
  foreach(required OF FAMILY SOURCES VARIANTS)
    if(NOT A_${required})
      message(FATAL_ERROR "vx_add_engine_form(${set}): ${required} is required")
    endif()
  endforeach()
  if(A_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "vx_add_engine_form(${set}): unknown arguments '${A_UNPARSED_ARGUMENTS}'")
  endif()
  if(NOT TARGET ${A_OF}_common)
    message(FATAL_ERROR "vx_add_engine_form(${set}): '${A_OF}' has no common sources (vx_add_engine ... COMMON_SOURCES)")
  endif()
  vx__engine_roots(roots "vx_add_engine_form(${set})" ${A_FAMILY} ${A_VARIANTS})
  # The engine's definitions, include roots and libraries come with its
  # common part.
  vx_add_source_set(${set} SOURCES ${A_SOURCES} LIBS ${A_OF}_common)
  target_include_directories(${set} BEFORE PUBLIC ${roots})
endfunction()
