# Fails when a file of the version-4 engine carries a member of the shared
# colour converter (the class of the later versions, which shares its name
# with the engine's own): FILES is a ;-list, NM the symbol lister.
set(forbidden
  "ColorConvert::ConvertProPhotoRGBBGRA64ToHSLsLFloat("
  "ColorConvert::ConvertFloatPlanarProPhotoRGBToPlanarHSLFloat("
  "ColorConvert::ConvertProPhotoRGBBGRA64ToYCC("
  "ColorConvert::ConvertSRGBBGRA32ToPlanarHSVFloat(")
set(required "ColorConvert::")
set(what "the shared colour converter")
include(${CMAKE_CURRENT_LIST_DIR}/../../../../tests/EngineSymbols.cmake)
