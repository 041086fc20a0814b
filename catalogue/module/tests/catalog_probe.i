/* _PyCatalogProbe: native tasks queued on a PyCatalogStore made by
 * _PyCatalogStore (the shared type registry lets its objects cross), and the
 * script-value conversions laid open, for the module's script tests. */
%include "project.i"

%{
#include <unistd.h>

#include <atomic>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/CatalogValues.h"
#include "catalogue/DBTaskImp.h"
#include "tinydb/VxTinyDB.h"
#include "catalogue/PyCatalogStore.h"
#include "catalogue/CatalogScriptValues.h"

namespace {

std::atomic<int> g_nSlowDone{0};

struct ProbeInput {
  PyCatalogStore* pStore = nullptr;
  std::vector<int32_t> ids;
  int nDelayMs = 0;
  int nPairs = -1;  // below 0: no result object
  std::string sql;
};

void FreeProbeInput(void* p) { delete static_cast<ProbeInput*>(p); }

void Nap(int nMs) {
  if (nMs > 0) usleep(static_cast<useconds_t>(nMs) * 1000);
}

int SortedOperation(unsigned long ulParam) {
  auto* p = reinterpret_cast<DBTaskParam*>(ulParam);
  auto* in = static_cast<ProbeInput*>(p->pInput);
  Nap(in->nDelayMs);
  if (!in->ids.empty()) p->ulResult = reinterpret_cast<uintptr_t>(new std::vector<int32_t>(in->ids.rbegin(), in->ids.rend()));
  return 0;
}

int AccessOrderOperation(unsigned long ulParam) {
  auto* p = reinterpret_cast<DBTaskParam*>(ulParam);
  auto* in = static_cast<ProbeInput*>(p->pInput);
  if (in->nPairs >= 0) {
    auto* pairs = new std::vector<std::pair<int32_t, int32_t>>();
    for (int i = 0; i < in->nPairs; ++i) pairs->emplace_back(i + 1, (i + 1) * 1000);
    p->ulResult = reinterpret_cast<uintptr_t>(pairs);
  }
  return 0;
}

int SlowOperation(unsigned long ulParam) {
  auto* p = reinterpret_cast<DBTaskParam*>(ulParam);
  Nap(static_cast<ProbeInput*>(p->pInput)->nDelayMs);
  ++g_nSlowDone;
  return 0;
}

// Calls the store's script callback from the worker while the submitting
// thread waits: only possible when that thread gave the interpreter lock up.
int CallbackOperation(unsigned long ulParam) {
  auto* p = reinterpret_cast<DBTaskParam*>(ulParam);
  auto* in = static_cast<ProbeInput*>(p->pInput);
  Nap(in->nDelayMs);
  in->pStore->CallBack("si", "probe from worker", static_cast<int>(in->ids.size()));
  p->ulResult = 7;
  return 0;
}

int SlowWriteOperation(unsigned long ulParam) {
  auto* p = reinterpret_cast<DBTaskParam*>(ulParam);
  auto* in = static_cast<ProbeInput*>(p->pInput);
  Nap(in->nDelayMs);
  p->pDB->WriteSQLCommand(in->sql.c_str());
  return 0;
}

int WriteOperation(unsigned long ulParam) {
  auto* p = reinterpret_cast<DBTaskParam*>(ulParam);
  p->ulResult = static_cast<uint32_t>(p->pDB->WriteSQLCommand(static_cast<std::string*>(p->pInput)->c_str()));
  return 0;
}

int QueueProbe(PyCatalogStore* store, int c1, int c2, int32_t flags, DBTaskProc op, ProbeInput* in,
               const char* name) {
  PyCatalogStore::CallScope scope(store);
  if (!scope) {
    delete in;
    return 0;
  }
  auto* async = new AsyncTaskParam();
  async->param.pDB = store->TaskImp()->m_pDB;
  async->param.pInput = in;
  async->param.nFlags = flags;
  async->pfnFreeInput = &FreeProbeInput;
  if (!store->ExecAsyncCall(name, c1, c2, 1000, op, async)) {
    delete in;
    delete async;
    return 0;
  }
  return 1;
}

PyObject* MapToDict(const mapObj& m) {
  PyObject* out = PyDict_New();
  PyObject* s = PyDict_New();
  for (auto& kv : m.mapString) {
    PyObject* v = PyBytes_FromStringAndSize(kv.second.data(), static_cast<Py_ssize_t>(kv.second.size()));
    PyDict_SetItemString(s, kv.first.c_str(), v);
    Py_DECREF(v);
  }
  PyObject* w = PyDict_New();
  for (auto& kv : m.mapWString) {
    PyObject* v = NewUnicode(kv.second);
    PyDict_SetItemString(w, kv.first.c_str(), v);
    Py_DECREF(v);
  }
  PyObject* f = PyDict_New();
  for (auto& kv : m.mapFloat) {
    PyObject* v = PyFloat_FromDouble(kv.second);
    PyDict_SetItemString(f, kv.first.c_str(), v);
    Py_DECREF(v);
  }
  PyObject* i = PyDict_New();
  for (auto& kv : m.mapInt) {
    PyObject* v = PyLong_FromLong(kv.second);
    PyDict_SetItemString(i, kv.first.c_str(), v);
    Py_DECREF(v);
  }
  PyObject* k = PyDict_New();
  for (auto& kv : m.mapIntKey) {
    PyObject* key = PyLong_FromLong(kv.first);
    PyObject* v = PyLong_FromLong(kv.second);
    PyDict_SetItem(k, key, v);
    Py_DECREF(key);
    Py_DECREF(v);
  }
  PyDict_SetItemString(out, "string", s);
  PyDict_SetItemString(out, "wstring", w);
  PyDict_SetItemString(out, "float", f);
  PyDict_SetItemString(out, "int", i);
  PyDict_SetItemString(out, "intkey", k);
  for (PyObject* o : {s, w, f, i, k}) Py_DECREF(o);
  return out;
}

}  // namespace
%}

class PyCatalogStore;

%typemap(in) PyObject* "$1 = $input;";
%typemap(out) PyObject* "$result = $1;";

%inline %{
/* An asynchronous answer of kind 516 after `delay_ms`: the ids reversed, or
 * no result object for an empty list. */
int Probe_QueueSorted(PyCatalogStore* store, int c1, int c2, PyObject* ids, int delay_ms) {
  auto* in = new ProbeInput();
  std::unique_ptr<std::vector<int32_t>> v(parsePyObj2Vector(ids));
  if (v) in->ids = *v;
  in->nDelayMs = delay_ms;
  return QueueProbe(store, c1, c2, 0x2000000, &SortedOperation, in, "ProbeSorted Task");
}

/* An answer of kind 515 with `pairs` pairs (i, i * 1000), or none below 0. */
int Probe_QueueAccessOrder(PyCatalogStore* store, int c1, int c2, int pairs) {
  auto* in = new ProbeInput();
  in->nPairs = pairs;
  return QueueProbe(store, c1, c2, 0x1000080, &AccessOrderOperation, in, "ProbeAccessOrder Task");
}

/* Tasks without an answer that take `delay_ms` each. */
int Probe_QueueSlow(PyCatalogStore* store, int count, int delay_ms) {
  int queued = 0;
  for (int i = 0; i < count; ++i) {
    auto* in = new ProbeInput();
    in->nDelayMs = delay_ms;
    queued += QueueProbe(store, 0, 0, 0, &SlowOperation, in, "ProbeSlow Task");
  }
  return queued;
}

/* A write without an answer that waits `delay_ms` before it writes. */
int Probe_QueueSlowWrite(PyCatalogStore* store, const char* sql, int delay_ms) {
  auto* in = new ProbeInput();
  in->sql = sql;
  in->nDelayMs = delay_ms;
  return QueueProbe(store, 0, 0, 0, &SlowWriteOperation, in, "ProbeSlowWrite Task");
}

int Probe_SlowDone() { return g_nSlowDone.load(); }
void Probe_ResetSlowDone() { g_nSlowDone = 0; }

/* A synchronous task whose operation calls the store's callback with
 * ("probe from worker", len(ids)); answers the task's result (7) or -1. */
int Probe_RunSyncCallback(PyCatalogStore* store, PyObject* ids, int delay_ms) {
  PyCatalogStore::CallScope scope(store);
  if (!scope) return -1;
  ProbeInput in;
  in.pStore = store;
  std::unique_ptr<std::vector<int32_t>> v(parsePyObj2Vector(ids));
  if (v) in.ids = *v;
  in.nDelayMs = delay_ms;
  DBTaskParam param{};
  param.pInput = &in;
  if (!store->RunTask("ProbeCallback Task", &CallbackOperation, param)) return -1;
  return static_cast<int>(param.ulResult);
}

/* Runs fixed SQL of the test's own as a write on the store's catalogue, in
 * the transaction the store keeps open; answers the access object's code. */
int Probe_Write(PyCatalogStore* store, const char* sql) {
  PyCatalogStore::CallScope scope(store);
  if (!scope) return -1;
  std::string text(sql);
  DBTaskParam param{};
  param.pDB = store->TaskImp()->m_pDB;
  param.pInput = &text;
  if (!store->RunTask("ProbeWrite Task", &WriteOperation, param)) return -1;
  return static_cast<int>(param.ulResult);
}

/* The five maps ParseMapPyObject fills from `obj`. */
PyObject* Probe_ParseMap(PyObject* obj) {
  mapObj m;
  PyCatalogStore::ParseMapPyObject(obj, m);
  return MapToDict(m);
}

PyObject* Probe_GetStr(PyObject* obj, const char* key) {
  mapObj m;
  PyCatalogStore::ParseMapPyObject(obj, m);
  return NewUnicode(mapOp::getStr(m, key));
}

int Probe_GetInt(PyObject* obj, const char* key) {
  mapObj m;
  PyCatalogStore::ParseMapPyObject(obj, m);
  return mapOp::getInt(m, key);
}

PyObject* Probe_ObjToString(PyObject* obj) { return NewUnicode(PyCatalogStore::PyObjToString(obj)); }
PyObject* Probe_IdText(PyObject* list) { return NewUnicode(parsePylst2Wstring(list)); }
PyObject* Probe_IdVector(PyObject* list) {
  std::unique_ptr<std::vector<int32_t>> v(parsePyObj2Vector(list));
  return BuildIntList(v.get());
}

/* A task name as the task record keeps it. */
PyObject* Probe_TaskName(const char* name) {
  DBTask* task = PyCatalogStore::NewDBTask(name, 1000, false, nullptr, 0);
  PyObject* out = PyUnicode_FromString(task->szTaskName);
  delete task;
  return out;
}
%}
