/*
 * Sends all 2^24 8-bit RGB colours, scaled to 0..65535, through a conversion and back, and returns
 * the error as a PSNR in decibels.
 */
#include "ColorSelfTest.h"

#include <cmath>

#include "RetouchDebug.h"

double RoundTripPSNR(const char* szName, const std::function<void(const PIXEL* in, PIXEL* out)>& roundTrip) {
  DebugMsg("[%s] start", szName);
  double sum = 0;
  for (int r = 0; r < 256; ++r)
    for (int g = 0; g < 256; ++g)
      for (int b = 0; b < 256; ++b) {
        // Adding 0.5 before truncation rounds to nearest: 128 becomes 32896.
        const PIXEL in[3] = {static_cast<PIXEL>(std::trunc(r / 255.0 * 65535 + 0.5)),
                             static_cast<PIXEL>(std::trunc(g / 255.0 * 65535 + 0.5)),
                             static_cast<PIXEL>(std::trunc(b / 255.0 * 65535 + 0.5))};
        PIXEL out[3] = {0, 0, 0};
        roundTrip(in, out);
        for (int c = 0; c < 3; ++c) {
          const double d = double(in[c]) - double(out[c]);
          sum += d * d;
        }
      }
  const double mse = sum / 50331648.0;  // 3 x 2^24 samples
  // An MSE of 1 gives about 96.3 dB; a perfect round trip divides by zero and gives infinity.
  const double psnr = 20.0 * std::log10(65535.0 / std::sqrt(mse));
  DebugMsg("PSNR: (%f) MSE: (%f) Sum: (%f)", psnr, mse, sum);
  DebugMsg("[%s] end", szName);
  return psnr;
}
