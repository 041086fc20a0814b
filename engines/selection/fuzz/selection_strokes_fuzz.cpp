// The selection engine's stroke inputs from random bytes: brush samples of
// magic selection (positions on and off the picture, radii, flags and time
// stamps, undo and redo, a stroke list replayed by UpdateAlphaImage) and
// the soft masking's strokes, runs and view read-backs, and the smart
// lasso's cursor trail (band radii from 0, points off the picture), over a
// small
// picture and selection made from the input. Nothing may reach outside the
// picture, the mask or the caller's view buffers.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzBytes.h"
#include "selection/magicselect/MagicSelection.h"
#include "selection/lasso/SmartLasso.h"
#include "selection/softmask/SoftMasking.h"

namespace {

using selfuzz::Bytes;

constexpr int kMaxSide = 40;

SelectionStroke Stroke(Bytes& in, int width, int height) {
  SelectionStroke s;
  s.nX = in.In(-8, width + 16);
  s.nY = in.In(-8, height + 16);
  s.nRadius = in.In(-2, 24);
  s.bForeground = in.Flag();
  s.bContinue = in.Flag();
  s.bStrokeEnd = in.Flag();
  s.nTimeStamp = int64_t(in.Byte()) * 40;
  return s;
}

void MagicSelect(Bytes& in, const KT_Image& image, std::vector<unsigned char>& mask) {
  kelto::MagicSelection selection;
  if (selection.Initialize(image, in.Flag()) != S_OK) return;
  KT_AlphaImage alpha{image.width, image.height, image.width, 0, mask.data()};
  std::vector<SelectionStroke> strokes;
  while (!in.Empty() && strokes.size() < 12) {
    const int step = in.In(0, 4);
    if (step == 0) {
      selection.Undo(in.In(-1, 4));
    } else if (step == 1) {
      selection.Redo(in.In(-1, 4));
    } else {
      strokes.push_back(Stroke(in, image.width, image.height));
      bool changed = false;
      selection.MagicSelect(strokes.back(), alpha, changed);
    }
  }
  const int total = int(strokes.size());
  if (total > 0) selection.UpdateAlphaImage(alpha, strokes.data(), in.In(0, total + 1), total);
}

void SoftMask(Bytes& in, const KT_Image& image, std::vector<unsigned char>& mask) {
  kelto::SoftMasking masking;
  KT_AlphaImage alpha{image.width, image.height, image.width, 0, mask.data()};
  if (masking.Initialize(image, alpha, 1.0f) != S_OK) return;
  std::vector<unsigned char> view(size_t(kMaxSide) * kMaxSide * 4);
  for (int round = 0; round < 3 && !in.Empty(); ++round) {
    masking.StartStroke(in.In(-1, 6));
    for (int points = in.In(0, 8); points > 0; --points)
      masking.UpdateStroke(in.In(-8, image.width + 16), in.In(-8, image.height + 16), in.In(-2, 12));
    masking.EndStroke();
    if (in.Flag()) masking.Undo(in.In(-1, 3));
    const float scale = float(in.In(1, 8)) / 4.0f;
    masking.Run(scale, in.In(-4, 12), in.In(-4, 12), in.In(-2, 48), in.In(-2, 48));
    // The view rectangle is the run's; the buffers are of kMaxSide pixels
    // a side at most, as their records say.
    const int w = in.In(0, kMaxSide + 1), h = in.In(0, kMaxSide + 1);
    KT_ForegroundROIImage fore{0, 0, w, h, w * 4, view.data()};
    masking.GetViewROIImage(fore);
    KT_AlphaROIImage matte{0, 0, w, h, w, view.data()};
    masking.GetAlphaMattingMask(matte);
    KT_StrokeMaskROIImage stroke{in.In(0, 80), in.In(0, 80), in.In(-4, 8), in.In(-4, 8), w, h, w, view.data()};
    masking.GetViewCurrentOneStrokeMask(stroke);
  }
}

void Lasso(Bytes& in, const KT_Image& image, std::vector<unsigned char>& mask) {
  kelto::SmartLasso lasso;
  if (lasso.Initialize(image, in.Flag()) != S_OK) return;
  auto point = [&] { return KT_Point{in.In(-8, image.width + 16), in.In(-8, image.height + 16)}; };
  lasso.StartSelection(point());
  int64_t stamp = 0;
  while (!in.Empty()) {
    const int step = in.In(0, 6);
    if (step <= 2) {
      stamp += in.In(0, 60);
      const uint32_t hint = uint32_t(in.In(0, 3));
      lasso.ComputeBoundaryToCursor(point(), in.In(-1, 12), float(in.In(1, 16)) / 4.0f, stamp, hint);
    } else if (step == 3) {
      lasso.AddEndControlPoint(point());
    } else if (step == 4) {
      KT_Point end{0, 0};
      lasso.DeleteEndControlPoint(end, point());
    } else {
      lasso.CloseBoundary();
      break;
    }
  }
  KT_AlphaImage alpha{image.width, image.height, image.width, 0, mask.data()};
  lasso.EndSelection(alpha);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in(data, size);
  const int tool = in.In(0, 3);
  KT_Image image;
  image.width = in.In(1, kMaxSide);
  image.height = in.In(1, kMaxSide);
  image.format = in.In(0, 2);
  image.channels = image.format == 0 ? 3 : 4;
  image.stride = image.width * image.channels;
  std::vector<unsigned char> pixels = in.Take(size_t(image.stride) * size_t(image.height));
  image.pixels = pixels.data();
  std::vector<unsigned char> mask = in.Take(size_t(image.width) * size_t(image.height));
  for (unsigned char& m : mask) m = m < 128 ? 0 : 255;
  if (tool == 0)
    MagicSelect(in, image, mask);
  else if (tool == 1)
    SoftMask(in, image, mask);
  else
    Lasso(in, image, mask);
  return 0;
}
