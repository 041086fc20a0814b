// The accuracy self-test shared by the table-driven colour pairs: every 8-bit
// triple, widened to 16 bits, through a round trip.
#pragma once

#include <functional>

#include "definitions/VxBaseTypes.h"

// Logs "[<szName>] start", the PSNR line and "[<szName>] end"; returns the
// PSNR in decibels. `roundTrip` takes red, green, blue and gives them back
// converted there and back.
double RoundTripPSNR(const char* szName, const std::function<void(const PIXEL* in, PIXEL* out)>& roundTrip);
