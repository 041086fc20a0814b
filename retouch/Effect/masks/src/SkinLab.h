// The fast integer LAB the skin effects share, built once for the process.
#pragma once

#include "retouch/common/LABColorContext.h"

const CLABColorContext& SkinLabContext();
