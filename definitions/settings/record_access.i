/* How the setting records' fields cross to scripts, beyond SWIG's defaults:
 *  - an array or nested-record reader returns a view that knows how many
 *    elements it looks at and keeps the record it looks into alive; once
 *    delete_<Rec> frees that record, every view into it (and every view
 *    into those) is cleared, so that a later call on one is refused as a
 *    deleted object and never reaches freed memory;
 *  - an array writer copies exactly the array's length from any object of
 *    the element's pointer type, and refuses only a source it knows to hold
 *    fewer elements (a shorter view, a value copy, a record its object
 *    owns); a pointer or array another module handed out is taken at its
 *    word;
 *  - a reader or array writer given None as its record refuses; scalar and
 *    nested-record writers store nothing, as scripts expect;
 *  - a nested-record writer given None refuses instead of copying from null;
 *  - a read of an opaque value (BOOL, INT, UINT32, LONGLONG, RECT) is an
 *    owned copy freed with its object;
 *  - delete_<Rec> frees only a record that its object owns;
 *  - character arrays are text (str) of at most the field's size;
 *  - messages name a record argument by its script name ('ROI *', not
 *    'tagROI *'), and views print the native type they point at.
 * Views are pointer objects like any other: every module accepts them. */

%header %{
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>

namespace {

// A pointer object that also knows its element count, the object whose
// memory it looks into, and how to free an owned value copy. It answers to
// the pointer object's name, so every module's type check accepts it.
struct VxView {
  SwigPyObject base;
  Py_ssize_t count;
  PyObject *parent;
  void (*release)(void *);
  void *listed;  // the pointer object of the parent it is listed under
};

// The views into each record, listed by the pointer object of the record
// (a view's own address for views into a view) until they are deallocated.
// The list is the interpreter's, so that a record deleted through one
// module clears the views another made: the interpreter state's dict holds
// it under "vx.record.views", a dict from that address to a dict whose keys
// are the views' addresses.
inline PyObject *VxView_Table(bool make) {
  PyInterpreterState *state = PyInterpreterState_Get();
  PyObject *stateDict = state ? PyInterpreterState_GetDict(state) : NULL;
  if (!stateDict) {
    if (make) PyErr_SetString(PyExc_RuntimeError, "no interpreter state for the record views");
    return NULL;
  }
  PyObject *table = PyDict_GetItemString(stateDict, "vx.record.views");
  if (table || !make) return table;
  table = PyDict_New();
  if (!table) return NULL;
  const int rc = PyDict_SetItemString(stateDict, "vx.record.views", table);
  Py_DECREF(table);
  return rc < 0 ? NULL : table;
}

// Lists the view under `owner`; false with the error set when it cannot.
inline bool VxView_Enlist(VxView *view, void *owner) {
  PyObject *table = VxView_Table(true);
  PyObject *ownerKey = table ? PyLong_FromVoidPtr(owner) : NULL;
  PyObject *viewKey = ownerKey ? PyLong_FromVoidPtr(view) : NULL;
  PyObject *views = viewKey ? PyDict_GetItemWithError(table, ownerKey) : NULL;
  if (viewKey && !views && !PyErr_Occurred()) {
    views = PyDict_New();
    if (views && PyDict_SetItem(table, ownerKey, views) < 0) Py_CLEAR(views);
    Py_XDECREF(views);  // the table holds it
  }
  const bool listed = views && PyDict_SetItem(views, viewKey, Py_None) == 0;
  if (listed) view->listed = owner;
  Py_XDECREF(viewKey);
  Py_XDECREF(ownerKey);
  return listed;
}

// Takes the view off its list. Keeps an error already set.
inline void VxView_Delist(VxView *view) {
  if (!view->listed) return;
  PyObject *type, *value, *trace;
  PyErr_Fetch(&type, &value, &trace);
  PyObject *table = VxView_Table(false);
  PyObject *ownerKey = table ? PyLong_FromVoidPtr(view->listed) : NULL;
  PyObject *views = ownerKey ? PyDict_GetItemWithError(table, ownerKey) : NULL;
  PyObject *viewKey = views ? PyLong_FromVoidPtr(view) : NULL;
  if (viewKey && PyDict_DelItem(views, viewKey) == 0 && PyDict_Size(views) == 0) {
    PyDict_DelItem(table, ownerKey);
  }
  view->listed = NULL;
  Py_XDECREF(viewKey);
  Py_XDECREF(ownerKey);
  PyErr_Clear();
  PyErr_Restore(type, value, trace);
}

// Clears every view listed under `owner`, and the views into those, and
// takes them off the list. Keeps an error already set.
inline void VxView_ClearViewsOf(void *owner) {
  PyObject *table = owner ? VxView_Table(false) : NULL;
  if (!table) return;
  PyObject *type, *value, *trace;
  PyErr_Fetch(&type, &value, &trace);
  PyObject *ownerKey = PyLong_FromVoidPtr(owner);
  PyObject *views = ownerKey ? PyDict_GetItemWithError(table, ownerKey) : NULL;
  if (views) {
    Py_INCREF(views);
    PyDict_DelItem(table, ownerKey);
    Py_ssize_t pos = 0;
    PyObject *viewKey, *unused;
    while (PyDict_Next(views, &pos, &viewKey, &unused)) {
      VxView *view = static_cast<VxView *>(PyLong_AsVoidPtr(viewKey));
      if (!view) continue;
      view->listed = NULL;
      view->base.ptr = NULL;
      VxView_ClearViewsOf(view);
    }
    Py_DECREF(views);
  }
  Py_XDECREF(ownerKey);
  PyErr_Clear();
  PyErr_Restore(type, value, trace);
}

inline void VxView_dealloc(PyObject *v) {
  VxView *view = reinterpret_cast<VxView *>(v);
  if (view->base.own == SWIG_POINTER_OWN && view->release) {
    view->release(view->base.ptr);
    view->base.own = 0;
  }
  VxView_Delist(view);
  Py_CLEAR(view->parent);
  SwigPyObject_dealloc(v);
}

// Views print the type they point at by its native name ('WORD *' rather
// than an alias of it), or SWIG's name where the type has no single one.
inline PyObject *VxView_repr(PyObject *v) {
  const swig_type_info *ty = reinterpret_cast<SwigPyObject *>(v)->ty;
  const char *name = ty ? SWIG_TypePrettyName(ty) : "unknown";
  size_t length = std::strlen(name);
  if (ty && ty->str && std::strncmp(ty->name, "_p_", 3) == 0) {
    const char *native = ty->name + 3;
    const size_t n = std::strlen(native);
    for (const char *s = ty->str; *s;) {
      const char *end = std::strchr(s, '|');
      const size_t len = end ? size_t(end - s) : std::strlen(s);
      if (len == n + 2 && std::strncmp(s, native, n) == 0 && std::strncmp(s + n, " *", 2) == 0) {
        name = s;
        length = len;
        break;
      }
      s += len + (end ? 1 : 0);
    }
  }
  const std::string text(name, length);
  return PyUnicode_FromFormat("<Swig Object of type '%s' at %p>", text.c_str(), (void *)v);
}

inline PyTypeObject *VxView_Type() {
  static PyTypeObject type;
  static bool ready = false;
  if (!ready) {
    PyTypeObject *base = SwigPyObject_type();
    type = PyTypeObject{PyVarObject_HEAD_INIT(NULL, 0)};
    type.tp_name = "SwigPyObject";
    type.tp_basicsize = sizeof(VxView);
    type.tp_dealloc = VxView_dealloc;
    type.tp_repr = VxView_repr;
    type.tp_str = base->tp_str;
    type.tp_as_number = base->tp_as_number;
    type.tp_getattro = base->tp_getattro;
    type.tp_flags = Py_TPFLAGS_DEFAULT;
    type.tp_doc = base->tp_doc;
    type.tp_richcompare = base->tp_richcompare;
    type.tp_methods = base->tp_methods;
    if (PyType_Ready(&type) < 0) return NULL;
    ready = true;
  }
  return &type;
}

template <class T> void VxRelease(void *p) { delete static_cast<T *>(p); }

// A view of count elements at ptr, or an owned value when release is given;
// an instance of the type's script class once one is registered.
inline PyObject *VxView_New(void *ptr, swig_type_info *ty, Py_ssize_t count, PyObject *parent,
                            void (*release)(void *)) {
  if (!ptr) return SWIG_Py_Void();
  PyTypeObject *type = VxView_Type();
  VxView *view = type ? PyObject_New(VxView, type) : NULL;
  if (!view) {
    if (release) release(ptr);
    return NULL;
  }
  view->base.ptr = ptr;
  view->base.ty = ty;
  view->base.own = release ? SWIG_POINTER_OWN : 0;
  view->base.next = 0;
  view->count = count;
  view->parent = parent;
  Py_XINCREF(parent);
  view->release = release;
  view->listed = NULL;
  if (parent) {
    SwigPyObject *owner = SWIG_Python_GetSwigThis(parent);
    if (!VxView_Enlist(view, owner ? static_cast<void *>(owner) : static_cast<void *>(parent))) {
      Py_DECREF(view);
      return NULL;
    }
  }
  SwigPyClientData *data = ty ? static_cast<SwigPyClientData *>(ty->clientdata) : 0;
  if (!data) return reinterpret_cast<PyObject *>(view);
  PyObject *inst = SWIG_Python_NewShadowInstance(data, reinterpret_cast<PyObject *>(view));
  Py_DECREF(view);
  return inst;
}

// Elements the object given for type ty is known to hold from its address
// on: a view's count (a value copy is a view of one), 1 for a record that
// its object owns (a constructor makes one record), or -1 when this module
// cannot know (a pointer or an array another module handed out), which the
// caller vouches for.
inline Py_ssize_t VxView_Count(PyObject *obj, swig_type_info *ty, bool records) {
  for (SwigPyObject *s = SWIG_Python_GetSwigThis(obj); s;
       s = reinterpret_cast<SwigPyObject *>(s->next)) {
    if (s->ty == ty || SWIG_TypeCheck(s->ty->name, ty)) {
      if (Py_TYPE(s) == VxView_Type()) return reinterpret_cast<VxView *>(s)->count;
      return records && (s->own & SWIG_POINTER_OWN) ? 1 : -1;
    }
  }
  return -1;
}

// A source known to hold fewer than n elements of the array's element type.
template <class Element>
bool VxView_KnownShort(PyObject *obj, swig_type_info *ty, Py_ssize_t n) {
  const Py_ssize_t count = VxView_Count(obj, ty, std::is_class<Element>::value);
  return count >= 0 && count < n;
}

// The record argument's type as messages name it: the record's script name
// (the first name of its display string, "ROI" of "ROI *|tagROI *"), with
// the declared type's const.
inline std::string VxRecordTypeText(swig_type_info *ty, const char *declared) {
  std::string name = ty && ty->str ? ty->str : "";
  name = name.substr(0, name.find('|'));
  if (name.size() < 3 || name.compare(name.size() - 2, 2, " *") != 0) return declared;
  name.resize(name.size() - 2);
  return name + (std::strstr(declared, " const *") ? " const *" : " *");
}

inline void VxRecordArgumentError(int code, swig_type_info *ty, const char *function,
                                  int argnum, const char *declared) {
  const std::string text = VxRecordTypeText(ty, declared);
  PyErr_Format(SWIG_Python_ErrorType(code), "in method '%s', argument %d of type '%s'", function,
               argnum, text.c_str());
}

// A record writer given None as its record stores nothing; delete_ given
// None or an object that does not own its record (a view, a record inside
// another) frees nothing.
inline VxSelfNone VxRecordSelfNone(const char *symname) {
  size_t n = std::strlen(symname);
  return n > 4 && std::strcmp(symname + n - 4, "_set") == 0 ? VxSelfNonePasses : VxSelfNoneRefused;
}

}  // namespace
%}

/* The record argument (swig/SelfArgument.i), refused in the record's own
 * type text. */
%{
#undef VX_SELF_NONE
#define VX_SELF_NONE(name) VxRecordSelfNone(name)
#undef VX_SELF_REFUSE
#define VX_SELF_REFUSE(code, name, argnum, type, ty) VxRecordArgumentError((code), (ty), (name), (argnum), (type))
template <class T>
struct VxRecordDelete : std::integral_constant<int, VxSelfUnownedKept> {};
#undef VX_SELF_DELETE
#define VX_SELF_DELETE VxRecordDelete
%}
/* A delete that freed its record clears the views into it. */
%typemap(freearg, noblock=1) SWIGTYPE* self {
  if (vxSelfDeleted$argnum) {
    VxView_ClearViewsOf(vxSelfDeleted$argnum);
    vxSelfDeleted$argnum->ptr = nullptr;
  }
}

/* Scalar and record arrays. */
%typemap(out, noblock=1) SWIGTYPE [ANY] {
  $result = VxView_New(SWIG_as_voidptr($1), $descriptor, (Py_ssize_t)($1_dim0), swig_obj[0], 0);
}
%typemap(memberin, noblock=1) SWIGTYPE [ANY] {
  if (!arg1) {
    SWIG_exception_fail(SWIG_TypeError, "in method '$symname', argument 1: no record to write");
  }
  if (!$input) {
    SWIG_exception_fail(SWIG_ValueError, "invalid null reference in variable '$name' of type '$type'");
  }
  if (VxView_KnownShort<$1_basetype>(swig_obj[1], $descriptor, (Py_ssize_t)($1_dim0))) {
    SWIG_exception_fail(SWIG_ValueError, "in variable '$name' of type '$type': the source holds fewer elements");
  }
  for (size_t ii = 0; ii < (size_t)($1_dim0); ++ii) $1[ii] = $input[ii];
}

/* Nested records: applied to each field by type and name
 * (%apply SWIGTYPE *VX_NESTED_RECORD { T *field }): a view of the member on
 * read, a copy of the whole record on write. */
%typemap(out, noblock=1) SWIGTYPE *VX_NESTED_RECORD {
  $result = VxView_New(SWIG_as_voidptr($1), $descriptor, 1, swig_obj[0], 0);
}
%typemap(check, noblock=1) SWIGTYPE *VX_NESTED_RECORD {
  if (!$1) {
    SWIG_exception_fail(SWIG_ValueError, "invalid null reference in method '$symname', argument 2 of type '$1_type'");
  }
}

/* Opaque values: a read gives an owned copy, freed with its object. */
%define VX_OPAQUE_VALUE(TYPE)
%typemap(out, noblock=1) TYPE {
  $result = VxView_New(new TYPE($1), $descriptor(TYPE *), 1, 0, VxRelease<TYPE>);
}
%enddef
VX_OPAQUE_VALUE(BOOL)
VX_OPAQUE_VALUE(INT)
VX_OPAQUE_VALUE(UINT32)
VX_OPAQUE_VALUE(LONGLONG)
VX_OPAQUE_VALUE(RECT)

/* Character arrays of N bytes hold text: a str of at most N bytes in UTF-8
 * (exactly N is stored without a terminating zero), None empties the field;
 * reading drops trailing zero bytes and keeps inner ones. */
%typemap(in, noblock=1) char [ANY] (char temp[$1_dim0]) {
  {
    std::memset(temp, 0, sizeof temp);
    if ($input != Py_None) {
      Py_ssize_t len = 0;
      const char *text = PyUnicode_Check($input) ? PyUnicode_AsUTF8AndSize($input, &len) : NULL;
      if (!text || len > (Py_ssize_t)($1_dim0)) {
        PyErr_Clear();
        %argument_fail(SWIG_TypeError, "$type", $symname, $argnum);
      }
      std::memcpy(temp, text, (size_t)len);
    }
    $1 = temp;
  }
}
%typemap(memberin, noblock=1) char [ANY] {
  if (!arg1) {
    SWIG_exception_fail(SWIG_TypeError, "in method '$symname', argument 1: no record to write");
  }
  std::memcpy($1, $input, $1_dim0);
}
%typemap(out, noblock=1) char [ANY] {
  {
    size_t size = $1_dim0;
    while (size && $1[size - 1] == '\0') --size;
    $result = PyUnicode_DecodeUTF8($1, (Py_ssize_t)size, "surrogateescape");
  }
}
