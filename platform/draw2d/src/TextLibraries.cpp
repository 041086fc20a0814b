#include "TextLibraries.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

namespace vxdraw {

std::mutex& TextLibraryMutex() {
  // One for the deliverable carrying this layer (its link surface is its
  // entry points alone): its layouts share one font map, which the lock
  // keeps to one thread at a time. Deliverables apart each have a font map
  // of their own, the text libraries' own condition for use on several
  // threads at once.
  static std::mutex s_textLibraries;
  return s_textLibraries;
}

PangoFontMap* TakeFontMap() {
  // The carrier's one font map, kept for the process (never finalised at
  // exit or at a thread's end, where no lock is held): its fonts, fontsets
  // and glyph caches are shared by the carrier's layouts, each call under
  // the lock. Pango sets fontconfig up on a thread of its own for its first
  // font map and waits for it; set up here first, that thread finds it done
  // and writes nothing.
  static PangoFontMap* map = [] {
    FcInit();
    return pango_cairo_font_map_new();
  }();
  if (map) g_object_ref(map);
  return map;
}

void GiveBackFontMap(PangoFontMap* map) {
  if (map) g_object_unref(map);
}

}  // namespace vxdraw
