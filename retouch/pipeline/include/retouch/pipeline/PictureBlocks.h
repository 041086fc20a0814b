// Memory for registered pictures kept between image objects.
//
// A script that edits one photo after another registers a picture of the
// same size for every photo and releases the last one's objects first; a
// block of its working-space copy (8 bytes a pixel: 183 MB at 24 MP) taken
// fresh from the system each time costs a page fault every 4 KB (or 2 MB)
// on its first write. The store keeps the block of a released picture idle
// for the next registration of exactly that size.
//
// It holds at most one idle block. The idle block is freed when a block of
// another size is asked for (before that one is allocated), by Release (the
// retouch object's release of its effect resources, and its end), and when
// an allocation fails (then the allocation is tried once more). Calls may
// come from any thread.
#pragma once

#include <cstddef>

namespace picture_blocks {

// A block of nBytes, its contents unspecified: the idle block when it has
// exactly that size, else a new one. Null for 0 bytes or when memory runs
// out.
void* Take(size_t nBytes);
// A block Take gave out, of the size asked for, back into the store (it
// becomes the idle block; one idle before is freed). Null is ignored.
void Give(void* p, size_t nBytes);
// Frees the idle block.
void Release();
// The bytes of the idle block (0 when there is none).
size_t IdleBytes();

}  // namespace picture_blocks
