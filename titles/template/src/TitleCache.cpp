#include "TitleCache.h"

namespace titles {
TitleCacheMap s_mapTitleCache;
}  // namespace titles
