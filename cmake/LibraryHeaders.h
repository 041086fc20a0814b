// The system headers nearly every library source of the project reads,
// precompiled once for each large library (vx_add_source_set): parsing
// them took about half of an average library object's compile. Only
// system headers: they read no macro of the project, so a source sees
// what it saw before, sooner.
#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
