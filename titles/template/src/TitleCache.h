// The title cache of the character interpolators: one sample per engine,
// string, character and object, shared by every interpolator that follows
// that character.
#pragma once

#include <map>
#include <vector>

#include "titles/TitleTypes.h"

class IJex_Title2;

struct TitleCache {
  int cRef;       // interpolators using the record
  DWORD dwTime;   // clock time of the stored sample, 0 when none
  int x;          // the character box's left edge
  int y;          // its top edge
  int a;          // its opacity, 0 to 255
  int w;          // its width
  int h;          // its height
};

/* Indexed by string, then character, then object; an empty slot is null. */
typedef std::vector<std::vector<std::vector<TitleCache*> > > TitlePool;

struct CacheArrary {
  TitlePool pool;
  unsigned int count;  // live character interpolators on the engine
};

typedef std::map<IJex_Title2*, CacheArrary> TitleCacheMap;

namespace titles {
/* The interpolators' one map from engine to its cache, empty at load (the
 * script variable JexInterpolator_s_mapTitleCache). */
extern TitleCacheMap s_mapTitleCache;
}  // namespace titles
