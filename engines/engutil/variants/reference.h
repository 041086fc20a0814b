// The settings every form takes unless its own header gives another: the
// library as the skin-retouch engine carries it, but for the log lines,
// which each engine's header sets before it includes this one.
#pragma once

#include "engutil/variants/reference_cascade.h"
#include "engutil/variants/reference_common.h"
