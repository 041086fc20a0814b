// The wand mask's flood step.
#include <cstdlib>

#include "engutil/wand/WandMask.h"
#include "platform/ImagePrimitives.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {
namespace wand {

HRESULT FloodFromSeed(unsigned char* mask, int maskWidth, int maskRows, int seedX, int seedY) {
  const IppiSize roi{maskWidth, maskRows};
  int bufferSize = 0;
  // Both statuses are answered: a flood that did not run leaves no cell at
  // 1, so the connected region would come out empty and the wand report
  // success with nothing selected.
  if (ippiFloodFillGetSize(roi, &bufferSize) < 0) return E_FAIL;
  void* buffer = nullptr;
  if (posix_memalign(&buffer, 16, size_t(bufferSize > 16 ? bufferSize : 16)) != 0) return E_OUTOFMEMORY;
  IppiConnectedComp region{};
  const IppStatus status = ippiFloodFill_4Con_8u_C1IR(mask, maskWidth, roi, IppiPoint{seedX + 16, seedY + 1}, 1,
                                                      &region, static_cast<Ipp8u*>(buffer));
  std::free(buffer);
  if (status == ippStsNoMemErr) return E_OUTOFMEMORY;
  return status < 0 ? E_FAIL : S_OK;
}

}  // namespace wand
}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
