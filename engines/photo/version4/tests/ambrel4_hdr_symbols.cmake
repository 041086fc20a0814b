# Fails when a file of the version-4 engine carries a member of the shared
# colour converter (the class of the later versions, which shares its name
# with the engine's own): FILES is a ;-list, NM the symbol lister.
set(shared_only
  "ColorConvert::ConvertProPhotoRGBBGRA64ToHSLsLFloat("
  "ColorConvert::ConvertFloatPlanarProPhotoRGBToPlanarHSLFloat("
  "ColorConvert::ConvertProPhotoRGBBGRA64ToYCC("
  "ColorConvert::ConvertSRGBBGRA32ToPlanarHSVFloat(")
foreach(file IN LISTS FILES)
  execute_process(COMMAND ${NM} -C ${file} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc ERROR_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${file}")
  endif()
  string(FIND "${symbols}" "ColorConvert::" any)
  if(any EQUAL -1)
    message(FATAL_ERROR "${file} names no colour converter member: nothing was checked")
  endif()
  foreach(name IN LISTS shared_only)
    string(FIND "${symbols}" "${name}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "${file} carries the shared converter's ${name}")
    endif()
  endforeach()
endforeach()
