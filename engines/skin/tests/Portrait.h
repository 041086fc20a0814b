// A drawn portrait for the skin engine's tests: a 400 x 400 16-bit ProPhoto
// BGRA photo with a blue background, an elliptic face of skin tone, dark
// eyes and a dark red mouth, its face rectangle and 43 landmarks placed on
// the drawing. Alpha varies by column so that a write that loses it shows.
#pragma once

#include <cstdint>
#include <vector>

#include "engutil/BasicClass/ColorConverter.h"
#include "skin/include/Faryn.h"

namespace portrait {

inline constexpr int kWidth = 400, kHeight = 400;
// The face rectangle (left, top, right, bottom) and, from it, the work
// rectangle: enlarged (88, 25, 224, 375), margin 14.
inline constexpr FY_Rect kFace{130, 110, 270, 280};
inline constexpr int kWorkX = 74, kWorkY = 11, kWorkWidth = 252, kWorkHeight = 389;

struct Colour {
  uint8_t b, g, r;
};
inline constexpr Colour kBackground{200, 90, 40}, kSkin{150, 175, 225}, kEye{40, 40, 40}, kMouth{60, 50, 140};

inline bool InEllipse(int x, int y, float cx, float cy, float a, float b) {
  const float u = (float(x) - cx) / a, v = (float(y) - cy) / b;
  return u * u + v * v <= 1.0f;
}

// The 8-bit colour the drawing has at (x, y).
inline Colour At(int x, int y) {
  if (InEllipse(x, y, 172, 160, 11, 5) || InEllipse(x, y, 228, 160, 11, 5)) return kEye;
  if (InEllipse(x, y, 200, 241, 17, 6)) return kMouth;
  if (InEllipse(x, y, 200, 195, 80, 105)) return kSkin;
  return kBackground;
}

struct Photo {
  std::vector<uint16_t> pixels;  // rows of kWidth * 4 samples, then 8 spare samples
  int stride = (kWidth + 2) * 8;
  FY_Image Image() { return FY_Image{kWidth, kHeight, stride, 0, reinterpret_cast<unsigned char*>(pixels.data())}; }
  uint16_t* Pixel(int x, int y) { return pixels.data() + size_t(stride / 2) * size_t(y) + 4 * size_t(x); }
};

inline Photo MakePhoto() {
  engutil::ColorConverter::FillTables();
  Photo photo;
  photo.pixels.assign(size_t(photo.stride / 2) * kHeight, 0);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const Colour c = At(x, y);
      uint16_t* p = photo.Pixel(x, y);
      engutil::ColorConverter::SRGBToProPhotoPixel(c.b, c.g, c.r, p);
      p[3] = uint16_t(60000 + x);
    }
  return photo;
}

inline SB_FaceAlignData Landmarks() {
  SB_FaceAlignData data{};
  for (FY_Point32f& p : data.points) p = {200, 200};
  const struct {
    int index;
    float x, y;
  } points[] = {
      // brows
      {0, 160, 140}, {1, 172, 135}, {2, 188, 140}, {3, 172, 145},
      {9, 212, 140}, {10, 228, 135}, {11, 240, 140}, {12, 228, 145},
      // eyes: corner, top, corner, bottom
      {4, 160, 160}, {5, 172, 154}, {6, 184, 160}, {7, 172, 166},
      {13, 216, 160}, {14, 228, 154}, {15, 240, 160}, {16, 228, 166},
      // nose
      {18, 190, 205}, {19, 200, 180}, {20, 210, 205}, {21, 200, 212},
      // mouth
      {22, 182, 240}, {23, 200, 234}, {24, 210, 236}, {25, 218, 240}, {26, 210, 246}, {27, 200, 248},
      // jaw, the chin between its sides
      {29, 130, 160}, {30, 133, 205}, {31, 145, 245}, {32, 170, 275}, {28, 200, 285},
      {36, 230, 275}, {35, 255, 245}, {34, 267, 205}, {33, 270, 160},
  };
  for (const auto& p : points) data.points[p.index] = {p.x, p.y};
  return data;
}

}  // namespace portrait
