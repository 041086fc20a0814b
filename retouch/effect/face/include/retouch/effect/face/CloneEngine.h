// The version-5 photo engine's clone interface, as the object clone calls it
// (the one declaration lives with the engines).
#pragma once

#include "photo/include/IClone.h"
