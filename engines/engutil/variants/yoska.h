// The library as the face-swap engine carries it: the skin-retouch engine's
// reference form unchanged, since the services the two engines share behave
// the same in both (the plain, non-recursive PCritSec among them).
#pragma once

#include "engutil/variants/faryn.h"
