// A plug-in carrying the drawing layer, as every script module and plug-in
// that lays out text does: it names the text libraries' lock it takes (its
// own) and lays a line out.
#include "TextLibraries.h"
#include "platform/TextLayout.h"

extern "C" __attribute__((visibility("default"))) void* TextCarrier_Lock() { return &vxdraw::TextLibraryMutex(); }

extern "C" __attribute__((visibility("default"))) int TextCarrier_LayOut() {
  auto layout = vxdraw::TextLayout::Create(U"Carried text", vxdraw::ParagraphFormat{}, {"Liberation Sans", 20});
  return layout ? static_cast<int>(layout->Lines().size()) : -1;
}
