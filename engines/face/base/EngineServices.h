// The face engine's small services beside the utility library's line writer
// tq_dprintf: a queued writer that gathers the pieces of one log line, a file
// opener and an alert line taking printf-style text, a duration formatter and
// a folder walk.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engutil/core/Common.h"

namespace face {
inline namespace VX_FACE_NS {

using engutil::tq_dprintf;

// The debug switch ("DumpInfo"), under the name the engine's code uses: the
// utility library's one object, not a copy.
inline engutil::CMyConfig& myConfig = engutil::g_my_config;

// With a format: formats the piece (cut at 4095 characters), appends it to
// the process's queued text (which keeps at most 4607 characters; what does
// not fit is dropped) and returns the piece's length; nothing is written.
// With null: writes the queued text as one log line, as it stands, empties
// the queue and returns 0. Queueing and flushing are serialised.
int tq_dprintfq(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Opens the path formatted from `format` with `mode` (as fopen takes it);
// null when it cannot be opened, or when the formatted path would not fit
// 4079 characters (errno ENAMETOOLONG: a cut path would name another file).
FILE* tq_fopen(const char* mode, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Writes "Alert! <text>" through tq_dprintf (the text cut at 4079
// characters) and returns what tq_dprintf returns.
int tq_Alert(const char* format, ...) __attribute__((format(printf, 1, 2)));

// `ticks` counts 100-nanosecond units: "hh:mm:ss", hours not wrapped.
std::string tq_TimeFormat(int64_t ticks);

// Appends the paths below `path` to `list` (never clearing it): first each
// entry of the folder itself, in the file system's order (with foldersOnly,
// its folders only), then, when recursive, the contents of each sub-folder
// in the order met. Only entries that are folders themselves are entered, so
// symbolic links never lead round in a circle. Returns 1, or 0 when `path`
// cannot be opened (the list unchanged); a sub-folder that cannot be opened
// adds nothing.
int tq_ExploreFolder(const char* path, std::vector<std::string>& list, bool foldersOnly, bool recursive);

}  // namespace VX_FACE_NS
}  // namespace face
