// The boolean operations on script polygon sets (lists of polygons, each a
// list of (x, y) pairs) through the clipping library at a fixed scale, and
// the hit-position tests. The interpreter lock is held throughout.
#pragma once

#include <cstdint>

typedef struct _object PyObject;

namespace canvas {

enum class PolygonOp { kUnion, kSubtract, kIntersect, kXor };

// A new list of polygons, or null with the script error set: TypeError
// "in method '<szFunction>', argument N of type 'PyObject *'" for an
// argument that is no list of lists of two-number pairs, ValueError with the
// same text for a coordinate whose scaled value is not finite or lies
// beyond the library's range (nothing is computed then).
PyObject* CombinePolygons(const char* szFunction, PolygonOp op, PyObject* pFirst, PyObject* pSecond,
                          unsigned int uScale);

inline bool IsInside(uint32_t hp) { return (hp & 0xC0Cu) == 0; }
inline bool IsOutside(uint32_t hp) { return (hp & 0x808u) != 0; }
inline bool IsOnBoundary(uint32_t hp) { return (hp & 0x808u) == 0; }

}  // namespace canvas
