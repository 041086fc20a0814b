// A header only the shared tree has: every engine finds this one.
#pragma once

inline constexpr char kSharedOnlyName[] = "shared-only";
