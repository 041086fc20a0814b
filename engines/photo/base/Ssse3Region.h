// Marks a stretch of a baseline source as compiled for SSSE3: the functions
// between VX_SSSE3_BEGIN and VX_SSSE3_END, lambdas included, may use its
// instructions, and run only where the caller found them. gcc takes a
// target for the stretch; clang gives the attribute to each function
// declared there (it ignores gcc's target pragma).
#pragma once

#if defined(__clang__)
#define VX_SSSE3_BEGIN _Pragma("clang attribute push(__attribute__((target(\"ssse3\"))), apply_to = function)")
#define VX_SSSE3_END _Pragma("clang attribute pop")
#else
#define VX_SSSE3_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"ssse3\")")
#define VX_SSSE3_END _Pragma("GCC pop_options")
#endif
