// The curve strategies of the HDR adjusters are the retouch core's six
// (Bezier, Lagrange, cardinal, line, C1 spline, cubic spline), unchanged.
#pragma once

#include "imaging/tone/ToneCurveStrategies.h"
