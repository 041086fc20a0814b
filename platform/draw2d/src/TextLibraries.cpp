#include "TextLibraries.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>


// The lock is one object for the process: a GNU unique symbol, which the
// dynamic loader binds to the first definition loaded in the process even
// across libraries opened RTLD_LOCAL (the script modules and plug-ins that
// carry this layer), so each carrier's copy of the code locks the same
// mutex. Every deliverable exports the names of the vxprocess namespace for
// this (cmake/Project.cmake, its version scripts), and a library defining
// one is never unloaded. The object is defined here in assembly, so that
// every compiler gives it that binding (clang does not for a C++ inline
// variable); all zeros is an unlocked std::mutex (PTHREAD_MUTEX_INITIALIZER),
// which neither constructs nor destroys anything.
namespace vxprocess {
extern __attribute__((visibility("default"))) std::mutex g_textLibraries;
}

static_assert(sizeof(std::mutex) == 40 && alignof(std::mutex) <= 8, "the mutex's storage below");
asm(R"(
  .globl _ZN9vxprocess15g_textLibrariesE
  .type _ZN9vxprocess15g_textLibrariesE, @gnu_unique_object
  .section .bss._ZN9vxprocess15g_textLibrariesE, "aw", @nobits
  .balign 8
_ZN9vxprocess15g_textLibrariesE:
  .zero 40
  .size _ZN9vxprocess15g_textLibrariesE, 40
  .previous
)");

namespace vxdraw {

std::mutex& TextLibraryMutex() { return vxprocess::g_textLibraries; }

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
