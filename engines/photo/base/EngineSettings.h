// The settings of the photo engine that this copy of the sources is compiled
// for.
//
// Each engine (Ambrel6, Ambrel5, Ambrel4) compiles the shared sources into a
// source set of its own, with VX_PHOTO_NS (the engine's namespace below
// photo) and VX_PHOTO_SETTINGS (its settings header, engines/photo/base/
// Ambrel<N>Settings.h; a test form's in engines/photo/tests/variants/). A settings header defines, in photo::VX_PHOTO_NS::settings,
// constants that the code reads with `if constexpr`:
//   kLogTag   text opening the engine's log and debug lines ("[Ambrel6]")
//   kVersion  the engine's version (6, 5 or 4)
//   kFillVectorDistance  the fill's patch distances take their SSE2 form
//   kWrongOverlapWarning  the denoise strip delivery logs a strip that
//             repeats more rows than the strip overlap (engines that
//             compile the denoise manager)
//   kStripBuffersFailureThrows  the strip delivery's buffers that cannot
//             be had throw std::bad_alloc out of GetDenoiseImage
// An operation whose form differs between versions lives in a file of its
// own, and each engine lists one form; a class an engine carries whole in
// another form lives in that engine's folder under the same path (variants/version4/photo/
// fill/X.h for fill/X.h), an include root searched before the shared tree.
#pragma once

#if !defined(VX_PHOTO_NS) || !defined(VX_PHOTO_SETTINGS)
#error "compile the photo engine sources through vx_add_engine FAMILY photo"
#endif

#include VX_PHOTO_SETTINGS
