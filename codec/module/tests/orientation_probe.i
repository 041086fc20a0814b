/* Test helper: makes the orientation objects the codec module's rotation
 * takes. The type stays opaque, as it is in the codec module, so both
 * modules name it the same in the shared type table. */
%include "project.i"

%{
#include "codec/VxImageCodec.h"
%}

%newobject new_orientation;
%inline %{
Vx_IMAGE_ORIENTATION* new_orientation(int value) {
  return new Vx_IMAGE_ORIENTATION(static_cast<Vx_IMAGE_ORIENTATION>(value));
}
void delete_orientation(Vx_IMAGE_ORIENTATION* orientation) { delete orientation; }
%}
