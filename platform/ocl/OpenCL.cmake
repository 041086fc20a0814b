# The kernel files the OpenCL layer reads.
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

