// The selection engine's records from random bytes: a picture record (its
// size, format, channel count and stride, a stride too short for a row
// included) over exactly the bytes its rows cover, and the mask and
// foreground records the module passes with it, through the magic wand and
// the post-processing. Every call must refuse what its records do not hold
// and stay inside the buffers of what it accepts.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzBytes.h"
#include "selection/wand/MagicWand.h"
#include "selection/postprocess/PostProcessing.h"

namespace {

using selfuzz::Bytes;

// Bytes of a pixel of the format the record names (0 for none).
int PixelBytes(int format) { return format == 0 ? 3 : format == 1 ? 4 : format == 2 ? 8 : 0; }

struct Picture {
  KT_Image record;
  std::vector<unsigned char> pixels;
};

Picture MakePicture(Bytes& in, int width, int height) {
  Picture p;
  p.record.width = width;
  p.record.height = height;
  p.record.format = in.In(-1, 4);
  p.record.channels = in.In(0, 5);
  p.record.stride = width * PixelBytes(p.record.format) + in.In(-4, 9);
  p.pixels = selfuzz::Rows(in, p.record.stride, height);
  p.record.pixels = p.pixels.empty() ? nullptr : p.pixels.data();
  return p;
}

struct Mask {
  KT_AlphaImage record;
  std::vector<unsigned char> pixels;
};

Mask MakeMask(Bytes& in, int width, int height) {
  Mask m;
  m.record.width = width + in.In(-1, 3) / 2;  // mostly the picture's size
  m.record.height = height + in.In(-1, 3) / 2;
  m.record.stride = m.record.width + in.In(-2, 5);
  m.record.reserved = in.Byte() < 16 ? 1 : 0;
  m.pixels = selfuzz::Rows(in, m.record.stride, m.record.height);
  m.record.pixels = m.pixels.empty() ? nullptr : m.pixels.data();
  return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in(data, size);
  const int tool = in.In(0, 3);
  const int width = in.In(-1, 34), height = in.In(-1, 34);
  Picture picture = MakePicture(in, width, height);
  if (tool == 0) {
    kelto::MagicWand wand;
    if (wand.Initialize(picture.record) != S_OK) return 0;
    for (int i = 0; i < 3 && !in.Empty(); ++i) {
      Mask mask = MakeMask(in, width, height);
      const KT_Point seed{in.In(-2, width + 4), in.In(-2, height + 4)};
      const float tolerance = float(in.Byte()) / 200.0f - 0.1f;
      const char continuous = char(in.Flag()), antiAliasing = char(in.Flag());
      wand.Apply(mask.record, seed, tolerance, continuous, antiAliasing, KT_SELECT_OPERATION(in.In(-1, 6)));
    }
    return 0;
  }
  kelto::PostProcessing post;
  Mask input = MakeMask(in, width, height);
  if (tool == 1) {
    Mask output = MakeMask(in, width, height);
    post.ApplyFeather(input.record, output.record, in.In(-1, 9));
    // In place: the output is the input's own mask.
    post.ApplyFeather(input.record, input.record, in.In(0, 4));
    return 0;
  }
  KT_ForegroundImage fore;
  fore.nWidth = width + in.In(-1, 3) / 2;
  fore.nHeight = height + in.In(-1, 3) / 2;
  fore.nStride = fore.nWidth * 3 + in.In(-3, 7);
  std::vector<unsigned char> foreground = selfuzz::Rows(in, fore.nStride, fore.nHeight);
  fore.pData = foreground.empty() ? nullptr : foreground.data();
  post.RefineForeground(picture.record, input.record, fore);
  return 0;
}
