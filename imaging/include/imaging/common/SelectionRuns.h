// Conversions between the two forms a selection travels in: runs of selected
// pixels (row order, left to right) and an 8-bit mask bitmap, plus the hit
// test of a point against runs.
//
// The bitmap in a tagBufferData covers its rectROI of the image (first byte:
// pixel (left, top), rows nStride bytes apart); a rectROI of zero width and
// height means the whole nWidth x nHeight bitmap at (0, 0). Any non-zero
// byte is selected.
#pragma once

#include <vector>

#include "definitions/BufferDescriptors.h"
#include "definitions/SelectionLineSettings.h"
#include "platform/VxResult.h"

// Replaces `lines` with the maximal runs of the bitmap, in image coordinates.
HRESULT MaskToPoint(const tagBufferData& mask, std::vector<tagSelectionLine>& lines);
// Fills the region with 0 (255 when bInverse) and draws the runs with 255
// (0), clipped to the region; a run (-1, -1, -1) ends the list. E_FAIL for
// a run with a negative coordinate (the runs before it stay drawn).
HRESULT PointToMask(const std::vector<tagSelectionLine>& lines, tagBufferData& mask, bool bInverse);
// bHit: whether (x, y) lies in a run. The list holds runs only, without an
// end marker; E_FAIL, bHit untouched, when it is empty.
HRESULT MaskHitTest(const std::vector<tagSelectionLine>& lines, int x, int y, bool& bHit);
