#include "RotatedImage.h"

#include <cmath>
#include <cstdint>

#include "platform/Draw2D.h"

vximageio::ImageRef CGImageRotatedByAngle(const vximageio::ImageRef& image, float degrees) {
  if (!image) return nullptr;
  const int32_t width = image->layout.width, height = image->layout.height;
  const uint32_t bgra = vximageio::kAlphaPremultipliedFirst | vximageio::kByteOrder32Little;
  // The source as 8-bit B G R A premultiplied, which the drawing layer takes.
  vximageio::ContextRef source = vximageio::CreateBitmapContext(width, height, 8, width * 4, bgra);
  if (!source) return nullptr;
  vximageio::DrawImage(*source, *image);

  const double radians = degrees * 0.017453292519943295;
  const double c = std::cos(radians), s = std::sin(radians);
  const double boundsW = std::fabs(width * c) + std::fabs(height * s);
  const double boundsH = std::fabs(width * s) + std::fabs(height * c);
  if (!(boundsW >= 1 && boundsH >= 1 && boundsW < INT32_MAX / 4 && boundsH < INT32_MAX)) return nullptr;
  const int32_t newW = static_cast<int32_t>(boundsW), newH = static_cast<int32_t>(boundsH);

  vximageio::PixelLayout layout;
  layout.width = newW;
  layout.height = newH;
  layout.bitsPerComponent = 8;
  layout.bitsPerPixel = 32;
  layout.bytesPerRow = newW * 4;
  layout.bitmapInfo = bgra;
  if (!vximageio::IsSupportedLayout(layout)) return nullptr;
  std::vector<uint8_t> pixels(static_cast<size_t>(newH) * layout.bytesPerRow, 0);
  std::unique_ptr<vxdraw::BitmapContext> context = vxdraw::BitmapContext::Wrap(pixels.data(), newW, newH, layout.bytesPerRow);
  if (!context) return nullptr;
  context->SetShouldAntialias(true);
  context->SetInterpolation(true);
  // Origin at the centre, then the turn; rows run downwards here, so a
  // counter-clockwise turn has the sine's sign flipped.
  vxdraw::Affine centre;
  centre.tx = newW / 2.0;
  centre.ty = newH / 2.0;
  context->Concat(centre);
  vxdraw::Affine turn;
  turn.a = c;
  turn.b = -s;
  turn.c = s;
  turn.d = c;
  context->Concat(turn);
  context->DrawImage(source->pixels.data(), width, height, source->layout.bytesPerRow,
                     vxdraw::PixelForm::kPremultipliedBGRA, -width / 2.0, -height / 2.0, width, height);
  context.reset();
  return vximageio::CreateImage(layout, pixels.data());
}
