// A drawn portrait for the skin engine's tests and benchmarks: a 16-bit
// ProPhoto BGRA photo (400 x 400 unless placed otherwise) with a blue
// background, an elliptic face of skin tone, dark eyes and a dark red mouth,
// its face rectangle and 43 landmarks placed on the drawing. Alpha varies by
// column so that a write that loses it shows.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "engutil/colour/ColorConverter.h"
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

// Where the drawing lands in a photo: photo pixel (x, y) shows drawing
// point ((x - ox) / scale, (y - oy) / scale). The default is the drawing
// itself.
struct Placement {
  int width = kWidth, height = kHeight;
  float scale = 1.0f, ox = 0.0f, oy = 0.0f;
};

struct Photo {
  int width = kWidth, height = kHeight;
  std::vector<uint16_t> pixels;  // rows of width * 4 samples, then 8 spare samples
  int stride = (kWidth + 2) * 8;
  FY_Image Image() { return FY_Image{width, height, stride, 0, reinterpret_cast<unsigned char*>(pixels.data())}; }
  uint16_t* Pixel(int x, int y) { return pixels.data() + size_t(stride / 2) * size_t(y) + 4 * size_t(x); }
};

inline Photo MakePhoto(const Placement& at = {}) {
  engutil::ColorConverter::FillTables();
  Photo photo;
  photo.width = at.width, photo.height = at.height, photo.stride = (at.width + 2) * 8;
  photo.pixels.assign(size_t(photo.stride / 2) * size_t(at.height), 0);
  uint16_t colours[4][4];
  const Colour all[4] = {kBackground, kSkin, kEye, kMouth};
  for (int i = 0; i < 4; ++i) engutil::ColorConverter::SRGBToProPhotoPixel(all[i].b, all[i].g, all[i].r, colours[i]);
  for (int y = 0; y < at.height; ++y)
    for (int x = 0; x < at.width; ++x) {
      const int u = int(std::floor((float(x) - at.ox) / at.scale)), v = int(std::floor((float(y) - at.oy) / at.scale));
      const Colour c = At(u, v);
      const int i = c.b == kSkin.b ? 1 : c.b == kEye.b ? 2 : c.b == kMouth.b ? 3 : 0;
      uint16_t* p = photo.Pixel(x, y);
      p[0] = colours[i][0], p[1] = colours[i][1], p[2] = colours[i][2];
      p[3] = uint16_t(60000 + x % 5000);
    }
  return photo;
}

// The face rectangle where the placement puts it.
inline FY_Rect Face(const Placement& at = {}) {
  auto map = [](int v, float o, float s) { return int(std::lrint(float(v) * s + o)); };
  return FY_Rect{map(kFace.left, at.ox, at.scale), map(kFace.top, at.oy, at.scale), map(kFace.right, at.ox, at.scale),
                 map(kFace.bottom, at.oy, at.scale)};
}

inline SB_FaceAlignData Landmarks(const Placement& at = {}) {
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
  for (FY_Point32f& p : data.points) p = {p.x * at.scale + at.ox, p.y * at.scale + at.oy};
  return data;
}

}  // namespace portrait
