#include "retouch/common/ColorSelfTest.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/HostInfo.h"
#include "imaging/common/RetouchDebug.h"

double RoundTripPSNR(const char* szName, const std::function<void(const PIXEL* in, PIXEL* out)>& roundTrip) {
  DebugMsg("[%s] start", szName);
  // Red values are shared out over a few threads; each sums its squared
  // differences in integers, so the total is exact whatever the split.
  // At most 4, and no more than the processors this process may run on.
  int32_t usable = 1;
  if (!vxsys::ReadHostSetting("hw.ncpu", &usable)) usable = 1;
  const unsigned threads = static_cast<unsigned>(std::clamp(usable, 1, 4));
  std::vector<uint64_t> sums(threads, 0);
  auto work = [&](unsigned t) {
    uint64_t sum = 0;
    for (int r = static_cast<int>(t); r < 256; r += static_cast<int>(threads))
      for (int g = 0; g < 256; ++g)
        for (int b = 0; b < 256; ++b) {
          const PIXEL in[3] = {static_cast<PIXEL>(std::trunc(r / 255.0 * 65535 + 0.5)),
                               static_cast<PIXEL>(std::trunc(g / 255.0 * 65535 + 0.5)),
                               static_cast<PIXEL>(std::trunc(b / 255.0 * 65535 + 0.5))};
          PIXEL out[3] = {0, 0, 0};
          roundTrip(in, out);
          for (int c = 0; c < 3; ++c) {
            const int64_t d = int64_t(in[c]) - int64_t(out[c]);
            sum += static_cast<uint64_t>(d * d);
          }
        }
    sums[t] = sum;
  };
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work, t);
  work(0);
  for (auto& th : pool) th.join();
  uint64_t total = 0;
  for (uint64_t s : sums) total += s;
  const double sum = static_cast<double>(total);
  const double mse = sum / 50331648.0;  // 3 x 2^24 samples
  const double psnr = 20.0 * std::log10(65535.0 / std::sqrt(mse));
  DebugMsg("PSNR: (%f) MSE: (%f) Sum: (%f)", psnr, mse, sum);
  DebugMsg("[%s] end", szName);
  return psnr;
}
