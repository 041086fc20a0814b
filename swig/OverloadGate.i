/* Script functions with several argument forms (defaulted parameters): a
 * call with a count of arguments that no form takes is refused with
 * NotImplementedError naming the forms, before the binding's own code sees
 * it; any other count goes on to the binding unchanged. A row whose counts
 * carry VxArgCountsCapped refuses more arguments than its longest form
 * takes as a plain count error instead ("NAME expected at most N arguments,
 * got M"), and names the forms only for a shorter count no form takes.
 *
 * A module lists its functions as rows and installs the gates from %init:
 *     static const VxOverloadRow g_Rows[] = {
 *       {"Class_Method", VxArgCountRange(2, 3), "    Method(int,bool)\n" "    Method(int)\n"},
 *     };
 *     %init %{ if (!VxGateOverloads(m, d, g_Rows)) return NULL; %}
 * The counts include the object (at most 30); a set that is no range is
 * written VxArgCounts({0, 3}). */
%{
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

struct VxOverloadRow {
  const char* szName;
  uint32_t uCounts;      // bit n set: n arguments are taken
  const char* szForms;   // one line per form, four blanks in front, longest first
};

constexpr uint32_t VxArgCounts(std::initializer_list<int> counts) {
  uint32_t uBits = 0;
  for (int n : counts) uBits |= uint32_t(1) << n;
  return uBits;
}

constexpr uint32_t VxArgCountRange(int nMin, int nMax) {
  uint32_t uBits = 0;
  for (int n = nMin; n <= nMax; ++n) uBits |= uint32_t(1) << n;
  return uBits;
}

/* Or'ed into a row's counts: too many arguments is a count error. */
constexpr uint32_t VxArgCountsCapped = uint32_t(1) << 31;

/* pEntry is (the row as a capsule, the binding's own function). */
static PyObject* VxOverloadGateCall(PyObject* pEntry, PyObject* args) {
  const auto* pRow = static_cast<const VxOverloadRow*>(PyCapsule_GetPointer(PyTuple_GET_ITEM(pEntry, 0), nullptr));
  const Py_ssize_t nArgs = args ? PyTuple_GET_SIZE(args) : 0;
  const uint32_t uTaken = pRow->uCounts & ~VxArgCountsCapped;
  if (pRow->uCounts & VxArgCountsCapped) {
    int nLongest = 30;
    while (nLongest > 0 && !(uTaken & (uint32_t(1) << nLongest))) --nLongest;
    if (nArgs > nLongest) {
      PyErr_Format(PyExc_TypeError, "%s expected at most %d arguments, got %zd", pRow->szName, nLongest, nArgs);
      return nullptr;
    }
  }
  if (nArgs >= 31 || !(uTaken & (uint32_t(1) << nArgs))) {
    PyErr_Format(PyExc_NotImplementedError,
                 "Wrong number of arguments for overloaded function '%s'.\n  Possible C/C++ prototypes are:\n%s",
                 pRow->szName, pRow->szForms);
    return nullptr;
  }
  return PyObject_Call(PyTuple_GET_ITEM(pEntry, 1), args, nullptr);
}

/* A set of n method records for one list of gates, kept for the life of
 * the process (the gates point at them) and held from this module's store,
 * so the leak checker sees them reached. One set per list: a module may
 * install two lists of the same length (the buffer interface's and its
 * own). Module initialisation runs under the interpreter lock. */
static PyMethodDef* VxGateMethodRecords(size_t n) {
  static auto* s_pSets = new std::vector<std::unique_ptr<PyMethodDef[]>>();
  s_pSets->emplace_back(new PyMethodDef[n]());
  return s_pSets->back().get();
}

/* Each gate stays a plain module function under the binding's name, with
 * the binding's docstring. */
template <size_t N>
static bool VxGateOverloads(PyObject* pModule, PyObject* pDict, const VxOverloadRow (&rows)[N]) {
  PyMethodDef* s_defs = VxGateMethodRecords(N);
  PyObject* pModuleName = PyModule_GetNameObject(pModule);
  bool bOk = pModuleName != nullptr;
  for (size_t i = 0; bOk && i < N; ++i) {
    PyObject* pBinding = PyDict_GetItemString(pDict, rows[i].szName);
    if (!pBinding) {
      PyErr_Format(PyExc_ImportError, "no function '%s' to check", rows[i].szName);
      bOk = false;
      break;
    }
    PyObject* pRow = PyCapsule_New(const_cast<VxOverloadRow*>(&rows[i]), nullptr, nullptr);
    PyObject* pEntry = pRow ? Py_BuildValue("(NO)", pRow, pBinding) : nullptr;
    // The gate shows the binding's docstring (its forms and parameters);
    // SWIG's method table, which holds it, lives as long as the module.
    const char* szDoc =
        PyCFunction_Check(pBinding) ? reinterpret_cast<PyCFunctionObject*>(pBinding)->m_ml->ml_doc : nullptr;
    s_defs[i] = {rows[i].szName, &VxOverloadGateCall, METH_VARARGS, szDoc};
    PyObject* pGate = pEntry ? PyCFunction_NewEx(&s_defs[i], pEntry, pModuleName) : nullptr;
    bOk = pGate && PyDict_SetItemString(pDict, rows[i].szName, pGate) == 0;
    Py_XDECREF(pGate);
    Py_XDECREF(pEntry);
  }
  Py_XDECREF(pModuleName);
  return bOk;
}
%}
