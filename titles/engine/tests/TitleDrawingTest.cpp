// The engine's drawing: the current string into premultiplied BGRA pixels,
// its placement and styles, and characters cut out with their keyframe
// opacity, in the installed Liberation faces.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cwchar>
#include <vector>

#include "CJexTitle2.h"

namespace {

// A pixel is one uint32_t read back as four bytes, so on a little-endian machine 0xFF0000FF is B
// 255, G 0, R 0, A 255. At() checks no bounds: callers keep x and y inside width and height.
struct Canvas {
  Canvas(int w, int h, uint32_t fill = 0) : width(w), height(h), pixels(size_t(w) * h, fill) {}
  const uint8_t* At(int x, int y) const { return reinterpret_cast<const uint8_t*>(&pixels[size_t(y) * width + x]); }
  int width, height;
  std::vector<uint32_t> pixels;
};

// Owns one title host from construction to destruction; copying is deleted because two owners
// would release the same host twice. Style has to come before Add, since a new string takes up the
// UI records in force when it is added.
struct Painter {
  Painter() : title(static_cast<CJex_Title2*>(VxNewTitleHost())) {}
  ~Painter() { VxReleaseTitleHost(title); }
  Painter(const Painter&) = delete;
  Painter& operator=(const Painter&) = delete;

  void Size(int w, int h, float widthRatio = 1, float heightRatio = 1) {
    tagTitleAttr attr;
    // Reading the record first keeps the fields not set below at their present values.
    title->GetCurrentTitleAttr(&attr);
    attr.canvasWidth = w;
    attr.canvasHeight = h;
    attr.widthRatio = widthRatio;
    attr.heightRatio = heightRatio;
    title->SetUITitleAttr(&attr);
  }
  // Face in `colour` (COLORREF) and `alpha`, border and shadow as given,
  // set before the string is added.
  void Style(COLORREF colour, BYTE alpha, bool face = true) {
    tagFontStyle font{};
    title->GetCurrentFontStyle(-1, 0, &font);
    SetStartingAttributes(font, faceAttr, borderAttr, shadowAttr, charAttr);
    // wcsncpy pads the rest of the array with zeros, so nothing of the starting face name stays
    // behind the shorter one.
    std::wcsncpy(font.faceName, L"Liberation Sans", LF_FACESIZE);
    font.height = 24;
    title->SetUIFontStyle(&font);
    faceAttr.enable = face;
    faceAttr.color1 = colour;
    faceAttr.alpha = alpha;
    borderAttr.enable = 0;
    shadowAttr.enableFace = 0;
    Apply();
  }
  // Kept apart from Style so that a test can change the border or shadow record afterwards and
  // send the three again, as OutlineAndShadow does before its Add.
  void Apply() {
    title->SetUIFaceAttr(&faceAttr);
    title->SetUIBorderAttr(&borderAttr);
    title->SetUIShadowAttr(&shadowAttr);
  }
  INT Add(const wchar_t* text, float startX = 0, float startY = 0) {
    const INT s = title->AddNewString(1.0f);
    title->InsertText(s, 0, const_cast<LPWSTR>(text));
    tagStringAttr attr{};
    attr.startX = startX;
    attr.startY = startY;
    title->SetUIStringAttr(&attr);
    title->ChangeToUIStringAttr(s);
    return s;
  }
  HRESULT Draw(Canvas& canvas) { return title->DrawTitleEffect(reinterpret_cast<PDWORD>(canvas.pixels.data()), 0); }

  CJex_Title2* title;
  tagFaceAttr faceAttr{};
  tagBorderAttr borderAttr{};
  tagShadowAttr shadowAttr{};
  tagCharAttr charAttr{};
};

struct Ink {
  // The extremes start reversed, so the first inked pixel replaces all four; without ink, count
  // stays 0 and the minima stay above the maxima.
  int count = 0, minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1;
};
// Pixels whose byte `channel` (0 B, 1 G, 2 R, 3 A) is not zero.
Ink InkOf(const Canvas& c, int channel = 3) {
  Ink ink;
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x)
      if (c.At(x, y)[channel]) {
        ++ink.count;
        ink.minX = std::min(ink.minX, x);
        ink.maxX = std::max(ink.maxX, x);
        ink.minY = std::min(ink.minY, y);
        ink.maxY = std::max(ink.maxY, y);
      }
  return ink;
}
// The mean pixel position weighted by the channel's value, so faint edge pixels pull less than
// solid ones. A channel without ink divides 0 by 0 and gives NaN, which fails the EXPECT_NEAR
// checks made on it.
void CentreOf(const Canvas& c, int channel, double& cx, double& cy) {
  double sum = 0, sx = 0, sy = 0;
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x) {
      const double v = c.At(x, y)[channel];
      sum += v;
      sx += v * x;
      sy += v * y;
    }
  cx = sx / sum;
  cy = sy / sum;
}

TEST(TitleDrawingTest, PremultipliedBgra) {
  Painter p;
  p.Size(64, 32);
  p.Style(0x0000FF, 255);
  const INT s = p.Add(L"H", 4, 0);
  Canvas canvas(64, 32);
  ASSERT_EQ(S_OK, p.Draw(canvas));
  tagFloatRect box{};
  p.title->GetCharacterRect(s, 0, &box, 0);
  bool opaqueRed = false;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) {
      const uint8_t* px = canvas.At(x, y);
      EXPECT_EQ(0, px[0] | px[1]);
      // Full red multiplied by alpha equals alpha: an edge pixel half covered holds about 128 in
      // both bytes, not 255 and 128.
      EXPECT_EQ(px[2], px[3]);
      if (px[2] == 255 && px[3] == 255) opaqueRed = true;
      // One pixel of margin on each side leaves room for smoothed edges that spill over the
      // fractional box.
      const bool inside = x >= box.x - 1 && x <= box.x + box.w + 1 && y >= box.y - 1 && y <= box.y + box.h + 1;
      if (!inside) {
        EXPECT_EQ(0, px[3]) << x << "," << y;
      }
    }
  EXPECT_TRUE(opaqueRed);

  Painter half;
  half.Size(64, 32);
  half.Style(0x0000FF, 128);
  half.Add(L"H", 4, 0);
  Canvas faint(64, 32);
  ASSERT_EQ(S_OK, half.Draw(faint));
  int most = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) {
      EXPECT_LE(faint.At(x, y)[2], faint.At(x, y)[3]);
      most = std::max<int>(most, faint.At(x, y)[3]);
    }
  // Where the glyph covers a pixel whole, alpha is the face's own 128; one step either way allows
  // for rounding.
  EXPECT_NEAR(128, most, 1);
}

TEST(TitleDrawingTest, PlacementAndOnlyTheCurrentString) {
  Painter p;
  p.Size(640, 480, 2, 2);
  p.Style(0xFFFFFF, 255);
  const INT first = p.Add(L"WW", 10, 100);
  const INT s = p.Add(L"Hi", 10, 20);
  const uint32_t blue = 0xFF0000FF;  // bytes B 255, G 0, R 0, A 255
  Canvas canvas(640, 480, blue);
  ASSERT_EQ(S_OK, p.Draw(canvas));
  tagFloatRect h{}, w{};
  p.title->GetCharacterRect(s, 0, &h, 0);
  p.title->GetCharacterRect(first, 0, &w, 0);
  EXPECT_FLOAT_EQ(20 + 2 * 5, h.x);  // start (20, 40) + the padding, scaled
  EXPECT_FLOAT_EQ(40, h.y);
  // White ink of 'H' only inside its box; blue everywhere else, the first
  // string's place included.
  Ink ink;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const uint8_t* px = canvas.At(x, y);
      // Green is 0 in the blue background and above 0 in white ink, blended edges included, so
      // this byte alone tells ink from ground.
      if (px[1]) {
        const bool inH = x >= h.x - 1 && x <= h.x + h.w + 1 && y >= h.y - 1 && y <= h.y + h.h + 1;
        if (inH) ++ink.count;
      }
      // The box is that of one 'W', so twice its width spans both letters of the first string.
      if (x >= w.x && x < w.x + 2 * w.w && y >= w.y && y < w.y + w.h) {
        ASSERT_EQ(blue, canvas.pixels[y * 640 + x]);
      }
    }
  EXPECT_GT(ink.count, 50);
  EXPECT_EQ(blue, canvas.pixels[0]);
  EXPECT_EQ(blue, canvas.pixels[size_t(h.y + h.h / 2) * 640 + size_t(h.x) + 2]);  // left bearing
}

TEST(TitleDrawingTest, CanvasesThatMakeNoBitmap) {
  Painter fresh;
  Canvas canvas(4, 4, 0x12345678);
  EXPECT_EQ(E_FAIL, fresh.Draw(canvas));  // 0 × 0 before the title record
  // The vector holds 4 × 4 pixels, so a refused size must be turned down before a pixel is
  // written; the fill value checked below shows that it was.
  fresh.Size(40000, 1);
  EXPECT_EQ(E_FAIL, fresh.Draw(canvas));
  fresh.Size(0, 0);
  fresh.Size(4, -1);
  EXPECT_EQ(E_FAIL, fresh.Draw(canvas));
  for (uint32_t v : canvas.pixels) EXPECT_EQ(0x12345678u, v);
  fresh.Size(4, 4);
  EXPECT_EQ(E_FAIL, fresh.title->DrawTitleEffect(nullptr, 0));
  EXPECT_EQ(S_OK, fresh.Draw(canvas));  // no string: nothing drawn
  for (uint32_t v : canvas.pixels) EXPECT_EQ(0x12345678u, v);
}

TEST(TitleDrawingTest, OutlineAndShadow) {
  auto draw = [](bool border, INT size, bool shadow) {
    Painter p;
    p.Size(160, 80);
    p.Style(0xFFFFFF, 255, false);
    p.borderAttr.enable = border;
    p.borderAttr.size = size;
    p.borderAttr.color1 = 0x00FF00;  // green
    p.borderAttr.alpha = 255;
    p.shadowAttr.enableFace = shadow;
    p.shadowAttr.color1 = 0xFF0000;  // blue
    p.shadowAttr.alpha = 255;
    p.shadowAttr.blurRadius = 3;
    p.shadowAttr.offsetX = 3;
    p.shadowAttr.offsetY = 3;
    p.Apply();
    p.Add(L"O", 20, 10);
    Canvas canvas(160, 80);
    EXPECT_EQ(S_OK, p.Draw(canvas));
    return canvas;
  };
  const Canvas both = draw(true, 1, true);
  const Canvas outline = draw(true, 1, false);
  // Green outline and blue shadow only, the shadow right of and below it.
  EXPECT_EQ(0, InkOf(both, 2).count);
  double ox, oy, sx, sy;
  // Green in the outline picture gives the letter's centre and blue in the combined one the
  // shadow's; they should lie the offset of 3 apart on both axes, y growing downward.
  CentreOf(outline, 1, ox, oy);
  CentreOf(both, 0, sx, sy);
  EXPECT_NEAR(3.0, sx - ox, 1.0);
  EXPECT_NEAR(3.0, sy - oy, 1.0);
  // A transparent face casts no shadow: without the border nothing shows.
  EXPECT_EQ(0, InkOf(draw(false, 0, true)).count);
  // A wider outline inks more.
  EXPECT_GT(InkOf(draw(true, 3, false)).count, InkOf(outline).count);
}

TEST(TitleDrawingTest, CharBufferCutsTheStringsPicture) {
  Painter p;
  p.Size(200, 60);
  p.Style(0x336699, 255);
  const INT s = p.Add(L"H  W", 0, 0);
  INT x = -9, y = -9, alpha = -9, w = -9, h = -9;
  // With a null buffer the call reports place, size and opacity alone, and the second call needs
  // that size for its allocation. The -9s show that the outputs are written. Character 3 is the
  // 'W', after 'H' and two spaces.
  ASSERT_EQ(S_OK, p.title->GetCharBuffer(0.5f, s, 3, 1, TITLE_OBJECT_FACE, x, y, alpha, w, h, nullptr));
  tagFloatRect box{};
  p.title->GetCharacterRect(s, 3, &box, 0);
  // The place rounds down and the size rounds up on its own: a box at 30.4, 10.2 wide, gives x 30
  // and w 11.
  EXPECT_EQ(std::floor(box.x), x);
  EXPECT_EQ(std::floor(box.y), y);
  EXPECT_EQ(std::ceil(box.w), w);
  EXPECT_EQ(std::ceil(box.h), h);
  EXPECT_EQ(255, alpha);

  // The fill differs from a blank pixel, so the comparison also proves that the transparent pixels
  // of the cut are written.
  std::vector<uint32_t> cut(size_t(w) * h, 0xDEADBEEF);
  ASSERT_EQ(S_OK, p.title->GetCharBuffer(0.5f, s, 3, 1, TITLE_OBJECT_FACE, x, y, alpha, w, h, cut.data()));
  Canvas whole(200, 60);
  ASSERT_EQ(S_OK, p.Draw(whole));
  int inked = 0;
  for (int i = 0; i < h; ++i)
    for (int j = 0; j < w; ++j) {
      const uint8_t* a = reinterpret_cast<const uint8_t*>(&cut[size_t(i) * w + j]);
      const uint8_t* b = whole.At(x + j, y + i);
      for (int k = 0; k < 4; ++k) ASSERT_NEAR(b[k], a[k], 1) << j << "," << i;
      // Without this count two blank pictures would agree and the test would pass.
      inked += a[3] != 0;
    }
  EXPECT_GT(inked, 20);

  // A missing string: the zero box, opaque, nothing copied.
  std::vector<uint32_t> none(4, 0xDEADBEEF);
  ASSERT_EQ(S_OK, p.title->GetCharBuffer(0.5f, 7, 0, 1, TITLE_OBJECT_FACE, x, y, alpha, w, h, none.data()));
  EXPECT_EQ(0, x + y + w + h);
  EXPECT_EQ(255, alpha);
  for (uint32_t v : none) EXPECT_EQ(0xDEADBEEFu, v);
}

TEST(TitleDrawingTest, KeyframeOpacity) {
  Painter p;
  p.Size(100, 40);
  p.Style(0xFFFFFF, 255);
  const INT s = p.Add(L"A");
  auto alphaAt = [&](float progress) {
    INT x, y, alpha = -1, w, h;
    EXPECT_EQ(S_OK, p.title->GetCharBuffer(progress, s, 0, 1, TITLE_OBJECT_FACE, x, y, alpha, w, h, nullptr));
    return alpha;
  };
  EXPECT_EQ(255, alphaAt(0.3f));
  for (const auto& [time, percent] : std::vector<std::pair<float, float>>{{0, 0}, {0.33f, 1}, {0.66f, 1}, {1, 0}}) {
    tagPathAttr path{};
    path.pathPercent = percent;
    ASSERT_EQ(S_OK, p.title->AddPathKeyframe(s, time, &path));
  }
  EXPECT_EQ(4, p.title->GetPathKeyframeCount(s));
  // Halfway from 0 to 0.33 the percent is 0.5, and 0.5 × 255 = 127.5 is cut down to 127, not
  // rounded.
  EXPECT_EQ(127, alphaAt(0.165f));
  EXPECT_EQ(255, alphaAt(0.5f));
  EXPECT_EQ(0, alphaAt(1.0f));
  p.title->DeletePathKeyframe(s, 0.33f);
  EXPECT_EQ(3, p.title->GetPathKeyframeCount(s));
  // With the keyframe at 0.33 gone, the ramp runs from 0 to 0.66: 0.165 / 0.66 = 0.25, and 0.25 ×
  // 255 = 63.75 gives 63.
  EXPECT_EQ(63, alphaAt(0.165f));
  // No keyframe sits at 0.5, so nothing goes: deletion takes a matching time, not the nearest one.
  p.title->DeletePathKeyframe(s, 0.5f);
  EXPECT_EQ(3, p.title->GetPathKeyframeCount(s));
  float time = 0;
  tagPathAttr path{};
  EXPECT_EQ(E_FAIL, p.title->GetFirstKeyframe(s, &time, &path));
  // A percent no integer holds gives the out-of-range value.
  tagPathAttr huge{};
  huge.pathPercent = 1e30f;
  p.title->ClearAllPathKeyframe(s);
  EXPECT_EQ(255, alphaAt(0.165f));
  p.title->AddPathKeyframe(s, 0, &huge);
  EXPECT_EQ(INT32_MIN, alphaAt(0.0f));
  // NaN has no integer value either and ends in the same result as the overflow above.
  huge.pathPercent = std::nanf("");
  p.title->ClearAllPathKeyframe(s);
  p.title->AddPathKeyframe(s, 0, &huge);
  EXPECT_EQ(INT32_MIN, alphaAt(0.0f));
  EXPECT_EQ(0, p.title->GetPathKeyframeCount(9));
  EXPECT_EQ(S_OK, p.title->ClearAllPathKeyframe(9));
}

}  // namespace
