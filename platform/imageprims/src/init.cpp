/*
 * Provides ippInit, which sets nothing up and always reports success.
 */
#include "platform/ImagePrimitives.h"

extern "C" IppStatus ippInit(void) { return ippStsNoErr; }
