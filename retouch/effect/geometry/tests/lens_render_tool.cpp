// Renders, for each setting line on stdin, a 16-bit ramp through the lens
// correction's plain (double-precision) path and prints two lines: the input
// samples, then the output samples (B, G, R, A per pixel, row by row).
//
// A setting line is a list of key=value words; keys not given keep their
// defaults:
//   size=W,H                     the picture (64 x 48 unless given)
//   dist= vert= horz= red= blue= the manual values
//   N.sensor=SRC,DST             sensor factors of profile N (1 or 2)
//   N.dist= N.red= N.blue= N.vig= p1,p2,p3,scale,weight of profile N's set
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "retouch/effect/geometry/LensCorrect.h"
#include "retouch/common/RetouchModuleInfo.h"

namespace {

struct Picture {
  int nWidth = 64;
  int nHeight = 48;
};

tagPixelBuffer Buffer(std::vector<PIXEL>& pixels, const Picture& picture) {
  tagPixelBuffer b;
  b.pBuffer = pixels.data();
  b.nWidth = picture.nWidth;
  b.nHeight = picture.nHeight;
  b.nStride = 4 * picture.nWidth;
  b.nColorDepth = 16;
  b.nChannelBoundary = 65535;
  b.nChannelNumber = 4;
  return b;
}

// Curved in both directions, so that the cubic weights show.
std::vector<PIXEL> Ramp(const Picture& picture) {
  std::vector<PIXEL> in(static_cast<size_t>(picture.nWidth) * picture.nHeight * 4);
  for (int y = 0; y < picture.nHeight; ++y)
    for (int x = 0; x < picture.nWidth; ++x) {
      PIXEL* p = &in[(static_cast<size_t>(y) * picture.nWidth + x) * 4];
      p[0] = static_cast<PIXEL>(900 * x + 150 * y);
      p[1] = static_cast<PIXEL>(12 * x * x + 9 * y * y);
      p[2] = static_cast<PIXEL>(60000 - 20 * x * y);
      p[3] = static_cast<PIXEL>(1000 * x + y + 1);  // never 0, as only the fill is
    }
  return in;
}

// The ramp's samples stay within 16 bits.
bool RampFits(const Picture& picture) {
  const long x = picture.nWidth - 1, y = picture.nHeight - 1;
  return x >= 0 && y >= 0 && 900 * x + 150 * y <= 65535 && 12 * x * x + 9 * y * y <= 65535 &&
         20 * x * y <= 60000;
}

bool ReadParams(const std::string& text, tagLensCorrectParams& params) {
  return std::sscanf(text.c_str(), "%lf,%lf,%lf,%lf,%lf", &params.dParam1, &params.dParam2,
                     &params.dParam3, &params.dScale, &params.dWeight) == 5;
}

bool ReadSetting(const std::string& line, Picture& picture, tagLensCorrectSetting& record) {
  std::istringstream words(line);
  std::string word;
  while (words >> word) {
    const size_t eq = word.find('=');
    if (eq == std::string::npos) return false;
    const std::string key = word.substr(0, eq), value = word.substr(eq + 1);
    if (key == "size") {
      if (std::sscanf(value.c_str(), "%d,%d", &picture.nWidth, &picture.nHeight) != 2 || !RampFits(picture))
        return false;
      continue;
    }
    int* manual = key == "dist" ? &record.nDistortion : key == "vert" ? &record.nVertical
                : key == "horz" ? &record.nHorizontal : key == "red" ? &record.nCARed
                : key == "blue" ? &record.nCABlue : nullptr;
    if (manual) {
      if (std::sscanf(value.c_str(), "%d", manual) != 1) return false;
      continue;
    }
    if (key.size() < 3 || (key[0] != '1' && key[0] != '2') || key[1] != '.') return false;
    tagAutoLensCorrectSetting& profile = key[0] == '1' ? record.autoSetting1 : record.autoSetting2;
    const std::string set = key.substr(2);
    bool ok = false;
    if (set == "sensor")
      ok = std::sscanf(value.c_str(), "%lf,%lf", &profile.dSrcSensorFactor, &profile.dDstSensorFactor) == 2;
    else if (set == "dist")
      ok = ReadParams(value, profile.DistortParams);
    else if (set == "red")
      ok = ReadParams(value, profile.CARedParams);
    else if (set == "blue")
      ok = ReadParams(value, profile.CABlueParams);
    else if (set == "vig")
      ok = ReadParams(value, profile.VignetteParams);
    if (!ok) return false;
  }
  return true;
}

void Print(const std::vector<PIXEL>& pixels) {
  for (PIXEL v : pixels) std::printf("%d ", static_cast<int>(v));
  std::printf("\n");
}

}  // namespace

int main() {
  RetouchModuleInfo::s_nSSEVersion = 0;
  std::string line;
  while (std::getline(std::cin, line)) {
    Picture picture;
    tagLensCorrectSetting record;
    if (!ReadSetting(line, picture, record)) {
      std::printf("fail\nfail\n");
      continue;
    }
    const CLensCorrectSetting setting(record);
    const std::vector<PIXEL> in = Ramp(picture);
    std::vector<PIXEL> out(in.size(), 1);
    std::vector<PIXEL> source = in;
    tagPixelBuffer bin = Buffer(source, picture), bout = Buffer(out, picture);
    CLensCorrect lens;
    const tagVxRECT whole{0, 0, picture.nWidth, picture.nHeight};
    if (lens.ApplyLensCorrect(bin, bout, setting, picture.nWidth, picture.nHeight, whole, whole) != S_OK) {
      std::printf("fail\nfail\n");
      continue;
    }
    Print(in);
    Print(out);
  }
  return 0;
}
