// The C functions the engine calls on its own threads, with the agent as
// context. Each takes the interpreter lock only for the span of its script
// call and the objects it builds; the map lock is never held meanwhile.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstring>
#include <new>
#include <string>

#include "OrlinAgent.h"
#include "OrlinLog.h"
#include "support/CocoaHelper.h"

namespace orlin_callbacks {

// A path for the scripts: decoded from UTF-8, invalid bytes kept as
// escapes; None for a null path. A new reference, or null after a failure
// (the error is cleared).
PyObject* PathObject(const char* path) {
  if (!path) Py_RETURN_NONE;
  PyObject* text = PyUnicode_DecodeUTF8(path, static_cast<Py_ssize_t>(std::strlen(path)), "surrogateescape");
  if (!text) PyErr_Clear();
  return text;
}

// The holder's answer for the path (a new reference, or null); called with
// the interpreter lock held.
PyObject* AskAboutPath(PyCallback* holder, const char* path) {
  PyObject* pyPath = PathObject(path);
  if (!pyPath) return nullptr;
  PyObject* answer = holder->CallBackAsObject("(O)", pyPath);
  Py_DECREF(pyPath);
  return answer;
}

// The image's rows as bytes: height rows of stride bytes; empty when the
// record holds no rows (no pixels, or a size of none), rather than a copy
// read through null or of a negative size.
PyObject* ImageBytes(const SV_ImageData& image) {
  const Py_ssize_t size = image.pData && image.nHeight > 0 && image.nStride > 0
                              ? static_cast<Py_ssize_t>(image.nHeight) * image.nStride
                              : 0;
  return PyBytes_FromStringAndSize(size ? reinterpret_cast<const char*>(image.pData) : "", size);
}

void FreeFaceArrays(SV_Rect** rects, SV_String** names, FR_TagType** types) {
  if (rects && *rects) {
    delete[] *rects;
    *rects = nullptr;
  }
  if (names && *names) {
    delete[] *names;  // each string frees its text
    *names = nullptr;
  }
  if (types && *types) {
    delete[] *types;
    *types = nullptr;
  }
}

// One answer item (name, (left, top, right, bottom), tag type) into slot i.
bool ReadFaceItem(PyObject* item, SV_Rect& rect, SV_String& name, FR_TagType& tag) {
  if (!PyTuple_Check(item) || PyTuple_GET_SIZE(item) != 3) return false;
  PyObject* pyName = PyTuple_GET_ITEM(item, 0);
  PyObject* pyRect = PyTuple_GET_ITEM(item, 1);
  PyObject* pyTag = PyTuple_GET_ITEM(item, 2);
  if (!PyUnicode_Check(pyName) || !PyTuple_Check(pyRect) || PyTuple_GET_SIZE(pyRect) != 4 || !PyLong_Check(pyTag))
    return false;
  int values[4];
  for (int k = 0; k < 4; ++k) {
    PyObject* value = PyTuple_GET_ITEM(pyRect, k);
    if (!PyLong_Check(value)) return false;
    const long v = PyLong_AsLong(value);
    if ((v == -1 && PyErr_Occurred()) || v < INT32_MIN || v > INT32_MAX) return false;
    values[k] = static_cast<int>(v);
  }
  const long t = PyLong_AsLong(pyTag);
  if ((t == -1 && PyErr_Occurred()) || t < INT32_MIN || t > INT32_MAX) return false;
  wchar_t* wide = PyUnicode_AsWideCharString(pyName, nullptr);
  if (!wide) return false;
  MacUtil::Utf8 utf8(wide);
  PyMem_Free(wide);
  const char* text = utf8.m_pszPath ? utf8.m_pszPath : "";
  const size_t length = std::strlen(text);
  char* copy = new (std::nothrow) char[length + 1];
  if (!copy) return false;
  std::memcpy(copy, text, length + 1);
  delete[] name.text;
  name.text = copy;
  name.length = static_cast<int32_t>(length);
  rect = {values[0], values[1], values[2], values[3]};
  tag = static_cast<FR_TagType>(t);
  return true;
}

}  // namespace orlin_callbacks

extern "C" {

void FR_FaceRecogNotify(void* context, const FR_NotifyCommand& command) {
  if (!context) return;
  OrlinAgent* agent = static_cast<OrlinAgent*>(context);
  const char* kind = "Analyze";
  const char* state = nullptr;
  switch (command.nCommand) {
    case FR_CMD_ANALYZE_FINISH: state = "Finish"; break;
    case FR_CMD_ANALYZE_ABORT: state = "Abort"; break;
    case FR_CMD_ANALYZE_TERMINATE_NO_ENOUGH_MEMORY: state = "Memory Allocates Fail"; break;
    case FR_CMD_ANALYZE_TERMINATE_DATABASE_ERROR: state = "Database Error"; break;
    case FR_CMD_FINDPERSON_FINISH:
      kind = "FindMore";
      state = "Finish";
      break;
    default: return;  // a full disk and unknown codes reach no script
  }
  // A holder that could not be allocated at construction has no callable
  // to call; calling through it would read through null.
  if (agent->m_pCompleteCallback) agent->m_pCompleteCallback->CallBack("(ss)", kind, state);
}

void FR_AnalyzingInfo(void* context, const FR_AnalysisPack& pack) {
  if (!context || !pack.imgSrc || !pack.imgTN) return;
  OrlinAgent* agent = static_cast<OrlinAgent*>(context);
  // (No holder: nothing to call, see FR_FaceRecogNotify.)
  if (!agent->m_pProgressCallback) return;
  PyAutoLock lock(PyAutoLock::kSkipAtExit);
  if (!lock.Held()) return;
  // A pack whose face arrays are missing lists no faces rather than read
  // through a null pointer.
  const int faceCount = pack.nFaceCnt > 0 && pack.pFaceIDs && pack.pFaceRects ? pack.nFaceCnt : 0;
  PyObject* faces = PyList_New(faceCount);
  for (int i = 0; faces && i < faceCount; ++i) {
    const SV_Rect& r = pack.pFaceRects[i];
    PyList_SET_ITEM(faces, i, Py_BuildValue("(i(iiii))", pack.pFaceIDs[i], r.left, r.top, r.right, r.bottom));
  }
  const SV_ImageData& src = *pack.imgSrc;
  const SV_ImageData& tn = *pack.imgTN;
  PyObject* path = orlin_callbacks::PathObject(pack.szFilePath);
  PyObject* thumbnail = Py_BuildValue("(iiiN)", tn.nWidth, tn.nHeight, tn.nStride, orlin_callbacks::ImageBytes(tn));
  PyObject* image = Py_BuildValue("(iiiiN)", pack.nOrientation, src.nWidth, src.nHeight, src.nStride,
                                  orlin_callbacks::ImageBytes(src));
  if (path && faces && thumbnail && image)
    agent->m_pProgressCallback->CallBack("(OOOOi)", path, thumbnail, image, faces, pack.nCompletePhotoCnt);
  else
    PyErr_Clear();
  Py_XDECREF(path);
  Py_XDECREF(thumbnail);
  Py_XDECREF(image);
  Py_XDECREF(faces);
}

int SV_LoadImageSize(void* context, const char* path, uint32_t* width, uint32_t* height) {
  // Null outputs would be written through; without a holder there is no
  // one to ask. Either way the engine gets no size.
  if (!context || !width || !height) return 0;
  OrlinAgent* agent = static_cast<OrlinAgent*>(context);
  if (!agent->m_pGetImgSizeCallback) return 0;
  PyAutoLock lock(PyAutoLock::kSkipAtExit);
  if (!lock.Held()) return 0;
  PyObject* answer = orlin_callbacks::AskAboutPath(agent->m_pGetImgSizeCallback, path);
  int w = 0;
  int h = 0;
  const bool parsed = answer && PyTuple_Check(answer) && PyArg_ParseTuple(answer, "ii", &w, &h);
  if (!parsed) PyErr_Clear();
  Py_XDECREF(answer);
  if (!parsed) return 0;
  *width = static_cast<uint32_t>(w);
  *height = static_cast<uint32_t>(h);
  return 1;
}

int SV_LoadImageByPyImage(void* context, const char* path, unsigned char* buffer, uint32_t width, uint32_t height,
                          uint32_t stride) {
  // (A null path has no text to key the waiting buffer by.)
  if (!context || !buffer || !path) return 0;
  OrlinAgent* agent = static_cast<OrlinAgent*>(context);
  const std::wstring widePath = CocoaHelper::convertUtf8StringToCppStdWString(path);
  agent->AddWaitingBuffer(widePath, buffer, width, height, stride);
  bool delivered = false;
  if (agent->m_pGetImgBufCallback) {
    PyAutoLock lock(PyAutoLock::kSkipAtExit);
    if (PyObject* pyPath = lock.Held() ? orlin_callbacks::PathObject(path) : nullptr) {
      PyObject* answer = agent->m_pGetImgBufCallback->CallBackAsObject(
          "(OIII)", pyPath, static_cast<unsigned int>(width), static_cast<unsigned int>(height),
          static_cast<unsigned int>(stride));
      delivered = answer == Py_True;
      Py_XDECREF(answer);
      Py_DECREF(pyPath);
    }
  }
  // The request ends here: nothing may write the engine's buffer later.
  agent->EraseWaitingBuffer(widePath);
  return delivered ? 1 : 0;
}

int FR_GetFaceInfos(void* userData, const char* path, SV_Rect** rects, SV_String** names, FR_TagType** types,
                    int& count) {
  if (!userData || !rects || !names || !types) {
    dprintf("[FR_GetFaceInfos] Invalid pointer! error!");
    return 0;
  }
  OrlinAgent* agent = static_cast<OrlinAgent*>(userData);
  count = 0;
  // (No holder: no one to ask; the engine gets no tags.)
  if (!agent->m_pGetFaceInfoCallback) return 0;
  PyAutoLock lock(PyAutoLock::kSkipAtExit);
  if (!lock.Held()) return 0;
  PyObject* answer = orlin_callbacks::AskAboutPath(agent->m_pGetFaceInfoCallback, path);
  int result = 0;
  if (answer && PyTuple_Check(answer) && PyTuple_GET_SIZE(answer) == 2) {
    PyObject* flag = PyTuple_GET_ITEM(answer, 0);
    PyObject* list = PyTuple_GET_ITEM(answer, 1);
    if (flag == Py_False) {
      result = 0;
    } else if (PyList_Check(list)) {
      const Py_ssize_t n = PyList_GET_SIZE(list);
      result = 1;
      // The engine's count is an int: a longer list would wrap it.
      if (n > 0 && n <= INT32_MAX) {
        const int wanted = static_cast<int>(n);
        // The engine is told the list's length before the arrays are made;
        // arrays handed out before an allocation failed stay with it, and it
        // gives them back through FR_FreeFaceInfos.
        count = wanted;
        *rects = new (std::nothrow) SV_Rect[wanted];
        if (!*rects) {
          dprintf("[FR_GetFaceInfos] fail to create SV_Rect array (%d)", wanted);
          result = 0;
        }
        if (result) {
          *names = new (std::nothrow) SV_String[wanted];
          if (!*names) {
            dprintf("[FR_GetFaceInfos] fail to create SV_String array (%d)", wanted);
            result = 0;
          } else {
            for (int i = 0; i < wanted; ++i) (*names)[i].text = new (std::nothrow) char[1]();  // the empty string
          }
        }
        if (result) {
          *types = new (std::nothrow) FR_TagType[wanted];
          if (!*types) {
            dprintf("[FR_GetFaceInfos] fail to create FR_TagType array (%d)", wanted);
            result = 0;
          }
        }
        bool itemsRead = true;
        for (int i = 0; result && itemsRead && i < wanted; ++i)
          itemsRead = orlin_callbacks::ReadFaceItem(PyList_GET_ITEM(list, i), (*rects)[i], (*names)[i], (*types)[i]);
        if (!itemsRead) {
          // An item of another shape fails the request; no half-filled
          // arrays go back to the engine.
          result = 0;
          count = 0;
          orlin_callbacks::FreeFaceArrays(rects, names, types);
        }
      }
    }
  }
  PyErr_Clear();
  Py_XDECREF(answer);
  return result;
}

void FR_FreeFaceInfos(void*, SV_Rect** rects, SV_String** names, FR_TagType** types, int) {
  orlin_callbacks::FreeFaceArrays(rects, names, types);
}

}  // extern "C"
