// How the retouch module reads script values into native records. Every
// reader runs with the interpreter lock held, leaves its field unchanged when
// the value is refused, and leaves no script error pending: a conversion
// error left set would surface later as an unrelated SystemError.
//
// Two kinds of refusal:
// - A value of a kind the field can hold that does not convert keeps the
//   field's earlier value and the record stays usable: a text, None or a
//   float where an integer is read, an integer outside the field's range, a
//   tuple or list of another length than the field's, anything but a tuple
//   where a tuple is read. Nothing of such a value is stored.
// - A value that would leave the record unusable or half written marks the
//   conversion (MarkUnusable): a float NaN or infinity wherever a number is
//   read, and a tuple of the right length one of whose items is refused
//   (the items before it would be stored, those after it not). The push and
//   the mask-information calls answer E_INVALIDARG for a marked conversion
//   and hand nothing to the core.
#pragma once

#include <cstddef>
#include <cstdint>

typedef struct _object PyObject;

namespace retouch_module {

// Marks the calling thread's conversion as unusable (see above).
void MarkUnusable();

// One conversion: clears the calling thread's mark when it starts and when
// it ends; Unusable() tells whether a reader marked it meanwhile.
class ConversionScope {
 public:
  ConversionScope();
  ~ConversionScope();
  ConversionScope(const ConversionScope&) = delete;
  ConversionScope& operator=(const ConversionScope&) = delete;
  bool Unusable() const;
};

// Truncated toward zero, limited to the range of int (NaN gives 0). A
// script's coordinate or level can be any float; a plain cast of one outside
// int's range is undefined.
int TruncatedToInt(double v);
// Plus 0.5 in single precision, then as TruncatedToInt.
int RoundedToInt(float v);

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
  if (!ok) MarkUnusable();
  return ok;
}

// A tuple of exactly `count` values of one kind into `fields`.
template <class T>
bool ReadTupleArray(PyObject* value, T* fields, size_t count) {
  if (TupleSize(value) != int64_t(count)) return false;
  for (size_t i = 0; i < count; ++i)
    if (!Read(TupleItem(value, i), fields[i])) {
      MarkUnusable();
      return false;
    }
  return true;
}

// Up to `count` leading items of a tuple or list read one by one; a missing
// item leaves its element unchanged, a refused one marks the conversion.
template <class T>
void ReadItems(PyObject* value, T* fields, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    PyObject* item = TupleItem(value, i);
    if (item && !Read(item, fields[i])) MarkUnusable();
  }
}

}  // namespace retouch_module
