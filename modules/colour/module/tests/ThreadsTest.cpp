// One colour manager on three script threads of an embedded interpreter
// (also under the thread sanitizer): profiles added and the OpenCL switch
// set while conversions, the interpreter lock given up, read stored
// profiles, and two conversions sharing a buffer, one writing it and the
// other reading it. Each conversion gives what it gives alone; the added
// profiles get their indices in order. Nothing depends on how the threads
// interleave.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Sets `wrong`, a list of texts, one for each answer that is not the one
// the call gives alone.
constexpr char kScript[] = R"(
import ctypes, sys, threading
sys.path.insert(0, app_dir + "/Modules")
import _PyColorBridge as cb

W = H = 64
ROUNDS = 40

def make(data=None):
    buf = cb.new_CQELImageBuffer()
    buf.disown()
    assert cb.CQELImageBuffer_Allocate(buf, W, H, 4)
    if data is not None:
        ctypes.memmove(int(cb.CQELImageBuffer_GetData(buf)), data, len(data))
    return buf

def pixels(buf):
    return ctypes.string_at(int(cb.CQELImageBuffer_GetData(buf)), W * H * 4)

wrong = []
c = cb.new_PyColorManager(False)
curve = [float(i * 257) for i in range(256)]
# Curve lists, so that a profile copied while the list grows reads freed
# lists (too short to be the curve: the gammas give it).
listed = {b"nColorSpaceType": 3, b"nGammaDataType": 1, b"lstGammaR": curve, b"lstGammaG": curve,
          b"lstGammaB": curve, b"fGammaR": 2.2, b"fGammaG": 2.2, b"fGammaB": 2.2}
srgb = cb.PyColorManager_CreateBuiltInColorProfileContext(c, {b"nColorSpaceType": 1})
adobe = cb.PyColorManager_CreateBuiltInColorProfileContext(c, listed)
src = make(bytes(range(256)) * (W * H * 4 // 256))
dst, back = make(), make()

roi = cb.PyColorManager_ApplyColorTransformROI(c, src, 0, 0, W, H, adobe)
alone = pixels(roi)
cb.IImageBuffer_Release(roi)
pixel = cb.PyColorManager_ApplyPixelColorTransform(c, 40000, 20000, 1000, srgb, adobe)
assert cb.PyColorManager_ApplyColorTransformEx(c, src, dst, adobe)
converted = pixels(dst)
assert pixel is not None and alone != pixels(src) and converted != pixels(src)

def profiles():
    for i in range(ROUNDS * 4):
        index = cb.PyColorManager_CreateBuiltInColorProfileContext(c, listed)
        if index != adobe + 1 + i:
            wrong.append(f"added profile {i} got index {index}")
        if cb.PyColorManager_ConfigOpenCLCapability(c, False) is not True:
            wrong.append("switching OpenCL off refused")
        cb.CQELImageBuffer_GetDictRawSrcInfo(dst)

def conversions():
    for i in range(ROUNDS):
        roi = cb.PyColorManager_ApplyColorTransformROI(c, src, 0, 0, W, H, adobe)
        if roi is None or pixels(roi) != alone:
            wrong.append(f"region {i} converted otherwise")
        if roi is not None:
            cb.IImageBuffer_Release(roi)
        if cb.PyColorManager_ApplyPixelColorTransform(c, 40000, 20000, 1000, srgb, adobe) != pixel:
            wrong.append(f"pixel {i} converted otherwise")
        if cb.PyColorManager_ApplyColorTransformEx(c, src, dst, adobe) is not True or pixels(dst) != converted:
            wrong.append(f"buffer {i} converted otherwise")

def shared():
    # `dst` is the other thread's destination and this one's source.
    for i in range(ROUNDS):
        if cb.PyColorManager_ApplyColorTransformEx(c, dst, back, srgb) is not True:
            wrong.append(f"shared buffer {i} refused")

# The profiles on this thread: the OpenCL layer's thread data is not ended
# by a script thread's exit under the address sanitizer.
threads = [threading.Thread(target=t) for t in (conversions, shared)]
for t in threads:
    t.start()
profiles()
for t in threads:
    t.join()
for buf in (src, dst, back):
    cb.IImageBuffer_Release(buf)
cb.delete_PyColorManager(c)
)";

TEST(ColourManagerThreads, ProfilesAddedWhileConversionsRun) {
  const char* szApp = std::getenv("VX_APP_DIR");
  ASSERT_NE(szApp, nullptr);
  PyGILState_STATE state = PyGILState_Ensure();
  PyObject* globals = PyDict_New();
  PyObject* app = PyUnicode_FromString(szApp);
  PyDict_SetItemString(globals, "app_dir", app);
  Py_DECREF(app);
  PyObject* done = PyRun_String(kScript, Py_file_input, globals, globals);
  if (!done) PyErr_Print();
  EXPECT_NE(done, nullptr);
  PyObject* wrong = PyDict_GetItemString(globals, "wrong");
  if (done && wrong && PyList_Check(wrong)) {
    for (Py_ssize_t i = 0; i < PyList_Size(wrong); ++i) ADD_FAILURE() << PyUnicode_AsUTF8(PyList_GetItem(wrong, i));
  }
  Py_XDECREF(done);
  Py_DECREF(globals);
  PyGILState_Release(state);
}

}  // namespace
