// The text libraries' lock, and the font map the paragraph layouts lay
// out with.
#pragma once

#include <mutex>

typedef struct _PangoFontMap PangoFontMap;

namespace vxdraw {

// Every call of this layer into Pango, HarfBuzz (through Pango),
// fontconfig and cairo's text is made holding this lock: fontconfig's
// current configuration and caches, the shaping buffer Pango keeps for
// the process and GLib's slice allocator are shared by every font map of
// the deliverable's layouts (their one font map). It is one mutex for each
// deliverable that carries this layer, and no callback or script runs
// while it is held.
std::mutex& TextLibraryMutex();

class TextLibraryLock {
 public:
  TextLibraryLock() : m_guard(TextLibraryMutex()) {}

 private:
  std::lock_guard<std::mutex> m_guard;
};

// The font map layouts are made over (a reference of the caller's own):
// one for the carrier, not the thread's default, which Pango finalises at
// the thread's end outside the lock. fontconfig is set up before it is
// made. Both under TextLibraryLock.
PangoFontMap* TakeFontMap();
void GiveBackFontMap(PangoFontMap* map);

}  // namespace vxdraw
