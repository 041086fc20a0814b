// The headers nearly every benchmark program reads, precompiled once for
// all of them (vx_add_bench): the benchmark library, OpenCV's core and
// image processing and the system headers most of them include. Outside
// headers only: they read no macro of the project.
#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>
