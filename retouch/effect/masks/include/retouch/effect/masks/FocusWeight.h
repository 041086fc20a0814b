// The photo engine's blur interface, as the lens blurs and the focus masks
// call it (the one declaration lives with the engines): focus weight maps
// (16-bit weights, 0 in focus up to 4096 fully blurred; a shape the engine
// rejects is a failure that leaves the tile alone), and the pictures of the
// lens blurs (four 16-bit channels per pixel): a source set once, then the
// blurred picture asked for one region at a time.
#pragma once

#include "photo/include/IBlur.h"
