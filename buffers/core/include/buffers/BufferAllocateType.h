// Pixel memory layouts of an image buffer (its "allocation type").
#pragma once

enum {
  BUFFER_ALLOCATE_TYPE_BYTE = 0,    // one contiguous block
  BUFFER_ALLOCATE_TYPE_CHUNK = 1,   // one block per row, reached through the row table
  BUFFER_ALLOCATE_TYPE_PLANAR = 2,  // one block per channel plane
};
