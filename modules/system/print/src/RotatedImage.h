// A rotated copy of an image, for placing pictures turned on a page.
#pragma once

#include "platform/ImageRecords.h"

// A copy of `image` turned counter-clockwise by `degrees` (as seen with the
// first row on top turned clockwise for negative angles), in a bitmap of
// the rotated bounds' size truncated to whole pixels: 8-bit B G R A
// premultiplied, the rotated picture centred, the rest transparent. Null
// for a null image or a size that cannot be made.
vximageio::ImageRef CGImageRotatedByAngle(const vximageio::ImageRef& image, float degrees);
