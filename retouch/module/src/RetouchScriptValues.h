// How the retouch module reads script values into native records. Every
// reader runs with the interpreter lock held, leaves its field unchanged when
// the value is refused, and leaves no script error pending: a conversion
// error left set would surface later as an unrelated SystemError.
#pragma once

#include <cstddef>
#include <cstdint>

typedef struct _object PyObject;

namespace retouch_module {

// The value under `key` of a dictionary (borrowed), or null when `parameter`
// is not a dictionary or has no such key.
PyObject* Item(PyObject* parameter, const char* key);
PyObject* Item(PyObject* parameter, long key);

// Single values: "i" a 32-bit integer (a float is refused), "f"/"d" a float
// or an integer, "b" an integer 0..255. False when refused.
bool ReadInt(PyObject* value, int32_t& field);
bool ReadUInt(PyObject* value, uint32_t& field);
bool ReadFloat(PyObject* value, float& field);
bool ReadDouble(PyObject* value, double& field);
bool ReadByte(PyObject* value, uint8_t& field);
// "h": a 16-bit integer.
bool ReadShort(PyObject* value, int16_t& field);

inline bool Read(PyObject* v, int32_t& f) { return ReadInt(v, f); }
inline bool Read(PyObject* v, float& f) { return ReadFloat(v, f); }
inline bool Read(PyObject* v, double& f) { return ReadDouble(v, f); }
inline bool Read(PyObject* v, int16_t& f) { return ReadShort(v, f); }

// The key's value, if present, into `field`.
template <class T>
bool ReadKey(PyObject* parameter, const char* key, T& field) {
  PyObject* value = Item(parameter, key);
  return value && Read(value, field);
}

// Item `index` of a tuple (borrowed), or null.
PyObject* TupleItem(PyObject* tuple, size_t index);
// The item count of a tuple, or -1 for anything else.
int64_t TupleSize(PyObject* value);
// The length of a list, or -1 for anything else.
int64_t ListLength(PyObject* value);
PyObject* ListItem(PyObject* list, int64_t index);

// A tuple of exactly sizeof...(fields) items, read in order; a refused item
// stops the reading, the items before it stay stored.
template <class... T>
bool ReadTuple(PyObject* value, T&... fields) {
  if (TupleSize(value) != int64_t(sizeof...(fields))) return false;
  size_t index = 0;
  bool ok = true;
  ((ok = ok && Read(TupleItem(value, index++), fields)), ...);
  return ok;
}

// A tuple of exactly `count` values of one kind into `fields`.
template <class T>
bool ReadTupleArray(PyObject* value, T* fields, size_t count) {
  if (TupleSize(value) != int64_t(count)) return false;
  for (size_t i = 0; i < count; ++i)
    if (!Read(TupleItem(value, i), fields[i])) return false;
  return true;
}

// Up to `count` leading items of a tuple or list read one by one; a missing
// or refused item leaves its element unchanged.
template <class T>
void ReadItems(PyObject* value, T* fields, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    PyObject* item = TupleItem(value, i);
    if (item) Read(item, fields[i]);
  }
}

}  // namespace retouch_module
