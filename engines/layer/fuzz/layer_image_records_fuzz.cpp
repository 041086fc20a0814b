// libFuzzer target: the layer module's image records over the arrays a
// script makes for them. Each input gives an array's length and records
// whose sizes, strides and regions need not match it; a record the module's
// check (PixelRecords.h) lets through goes to the engine slots that read
// whole layers, over pixels of exactly the array's length, so a record the
// check should have refused reads or writes past them and shows.
// The input's first byte picks the slots:
//   0  ApplyLayerStyles over a layer;
//   1  Shadow and Border from a layer into an output;
//   2  the text editor's RenderText of a context with text, both forms, and
//      of an empty one;
//   3  the text layer's RenderText.
// Then come the fields as little-endian 32-bit values (zeros once the input
// ends); the rest of the input fills the arrays.
#include <cstdint>
#include <cstring>
#include <vector>

#include "PixelRecords.h"
#include "engutil/fuzz/FuzzFields.h"
#include "layer/engine/DorvikEngine.h"
#include "support/CountedArray.h"

namespace {

using namespace Dorvik;
using fuzzfields::Input;
using Array = vxsupport::CountedArray<float, true>;

// Arrays of at most this many floats (256 KB).
constexpr uint32_t kMostFloats = 1u << 16;

// A script's array and a record over it, read field by field.
struct Record {
  Array* array = nullptr;
  BufferData data;
  Record() = default;
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;
  ~Record() { Array::Destroy(array); }

  bool Read(Input& in) {
    const uint32_t floats = uint32_t(in.Field()) % (kMostFloats + 1);
    array = Array::Create(floats);
    if (!array) return false;
    std::vector<uint8_t> bytes(size_t(floats) * sizeof(float));
    in.Fill(bytes);
    if (!bytes.empty()) std::memcpy(array->cast(), bytes.data(), bytes.size());
    data.pBuffer = reinterpret_cast<unsigned char*>(array->cast());
    data.nWidth = in.Field();
    data.nHeight = in.Field();
    // Mostly a packed stride, as scripts set it; a raw one otherwise.
    const int32_t stride = in.Field();
    data.nStride = in.Byte() & 1 ? stride : int32_t(uint32_t(data.nWidth) * 4u);
    data.nChannelNumber = in.Byte() & 1 ? in.Field() : 4;
    data.nColorDepth = COLOR_DEPTH(in.Byte() % 2);
    data.rectROI = Rect{in.Field(), in.Field(), in.Field(), in.Field()};
    return true;
  }
};

// Whether the module would hand the records to the engine.
bool Passed(std::initializer_list<const BufferData*> records) { return canvas::CheckKnownPixels(records) >= 0; }

void Styles(CDorvik& e, Input& in) {
  Record layer;
  if (!layer.Read(in)) return;
  LayerStylesParam p{};
  // Sizes past these only take time.
  p.shadowParam = DropShadowParam{Color{in.Field(), in.Field(), in.Field(), 255}, in.Field() % 32, in.Field() % 64,
                                  in.Field()};
  p.borderParam = BorderParam{Color{in.Field(), in.Field(), in.Field(), 255}, in.Field() % 32};
  p.shadow_opacity = in.Field();
  p.border_opacity = in.Field();
  if (Passed({&layer.data})) e.ApplyLayerStyles(&layer.data, &p);
}

void ShadowAndBorder(CDorvik& e, Input& in) {
  Record src, dst;
  if (!src.Read(in) || !dst.Read(in)) return;
  DropShadowParam shadow{Color{1, 2, 3, 255}, in.Field() % 32, 0, 0};
  BorderParam border{Color{4, 5, 6, 255}, in.Field() % 32};
  if (!Passed({&src.data, &dst.data})) return;
  e.Shadow(&src.data, &dst.data, &shadow);
  e.Border(&src.data, &dst.data, &border);
}

void EditorText(CDorvik& e, Input& in) {
  Record out;
  if (!out.Read(in)) return;
  CTextEditor& editor = *e.TextEditor();
  void* written = nullptr;
  void* empty = nullptr;
  if (editor.CreateContext(empty) < 0) return;
  if (editor.CreateContext(written) >= 0) {
    editor.SetOriginalImageSize(64, 64);
    editor.SetAreaSize(float(in.Field() % 512 + 1), 64);
    GlyphAttributes g;
    g.size = float(in.Field() % 48 + 1);
    g.name = L"Liberation Sans";
    editor.Insert(g, L"Ab\nc");
    const int dx = in.Field() % 256, dy = in.Field() % 256;
    if (Passed({&out.data})) {
      editor.RenderText(&out.data, dx, dy);
      void* both[] = {empty, written};
      editor.RenderText(&out.data, both, 2, 0, 0);
    }
    editor.ReleaseContext(written);
  }
  editor.SetContext(empty);
  if (Passed({&out.data})) editor.RenderText(&out.data, 0, 0);
  editor.ReleaseContext(empty);
}

void LayerText(CDorvik& e, Input& in) {
  Record out;
  if (!out.Read(in)) return;
  if (Passed({&out.data})) e.RenderText(&out.data);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CDorvik* engine = [] {
    auto* e = new CDorvik;
    e->SetTextString(L"Fuzz");
    e->SetTextAreaSize(64, 32);
    return e;
  }();
  Input in(data, size);
  switch (in.Byte() % 4) {
    case 0: Styles(*engine, in); break;
    case 1: ShadowAndBorder(*engine, in); break;
    case 2: EditorText(*engine, in); break;
    default: LayerText(*engine, in); break;
  }
  return 0;
}
