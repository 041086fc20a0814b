#include <gtest/gtest.h>
#include "photo/frame/ColorConvert.h"
