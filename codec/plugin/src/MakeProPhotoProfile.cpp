// Build tool: writes the ProPhoto RGB profile that is staged beside the codec.
#include <cstdio>
#include <vector>

#include "ColorProfiles.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.icm\n", argv[0]);
    return 2;
  }
  std::vector<uint8_t> icc;
  if (!vxcodec::BuildProPhotoProfile(&icc)) return 1;
  std::FILE* f = std::fopen(argv[1], "wb");
  if (!f) return 1;
  const bool ok = std::fwrite(icc.data(), 1, icc.size(), f) == icc.size();
  return std::fclose(f) == 0 && ok ? 0 : 1;
}
