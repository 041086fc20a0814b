# The engine's image helpers: the input converters and the helpers beside
# the utility library's (KeltoShare, SelectionImage). The engine's source
# set takes VX_KELTO_IMAGE_SOURCES; their test compiles them with the
# utility library in the engine's form (vx_engutil_kelto).
set(VX_KELTO_IMAGE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/KeltoShare.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SelectionImage.cpp
  CACHE INTERNAL "")

if(VX_BUILD_TESTS)
  vx_add_gtest(selection_image_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/image_helpers_test.cpp ${VX_KELTO_IMAGE_SOURCES}
    LIBS vx_engutil_kelto vx_imageprims vx_imageio)
endif()
