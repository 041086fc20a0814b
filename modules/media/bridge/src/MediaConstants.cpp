/*
 * Keeps a tag's low half: (107 << 16) | 4 gives 4.
 */
#include "MediaConstants.h"

int ChannelsOfLayoutTag(uint32_t tag) { return static_cast<int>(tag & 0xFFFFu); }
