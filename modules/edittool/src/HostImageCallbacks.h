// The host image callbacks of the tools over the panorama engine. The engine
// never opens a file: it asks the tool for an image's size and then for its
// pixels by path, from whichever thread needs them, and the tool answers by
// calling the script's size and buffer callables with the path. The context
// the engine hands back is the tool itself.
//
// One pair of callbacks per tool: they differ only in the tool's two holders
// and in the text of the unsupported-pixel-size line (HostImageSource). The
// face-swap tool answers size requests the same way (its pixels come back
// through a call of its own).
#pragma once

#include "edittool/BurstShotWrapper.h"
#include "edittool/CinemaGraphWrapper.h"
#include "edittool/FaceSwapWrapper.h"
#include "edittool/PanoramaWrapper.h"

namespace edittool {

// The script's size answer for `szPath`: a tuple of two ints becomes width
// and height (1); anything else, or no answer, is 0. Takes the interpreter
// lock.
int AnswerImageSize(PyCallback* pCallable, const char* szPath, int& nWidth, int& nHeight);

// The buffer a buffer callable's answer names, with one reference for the
// tool, as the script module reads it (the interpreter lock held): a buffer
// object (the tool takes a reference of its own), or the address of a
// buffer the script holds, handed over with one of the script's references.
// Null for anything else: nothing is read then.
using HandedOverBufferFn = CQELImageBuffer* (*)(PyObject* pAnswer);
// Set once by the script module as it loads. Without it (a host embedding
// the tools without the module), an answer is read as an address alone.
void SetHandedOverBuffer(HandedOverBufferFn pfnTake);

// The script's pixels for `szPath`: its answer is a buffer (see above).
// 0 leaves the destination as the engine prepared it (1). A buffer of the
// requested size with 3 or 4 bytes per pixel is copied, the first three
// bytes of each pixel in their order, into rows `nStride` bytes apart (1);
// any other buffer is refused (0). The tool's reference is given back once
// the buffer was read. An answer that names no buffer is refused (0)
// without being read. Takes the interpreter lock.
int AnswerImageBuffer(PyCallback* pCallable, const char* szPath, unsigned char* pDestination, int nWidth, int nHeight,
                      int nStride, const char* szUnsupportedBppLine);

// Which holders a tool's callbacks call, and its log line.
template <class Tool>
struct HostImageSource;

template <>
struct HostImageSource<PanoramaWrapper> {
  static PyCallback* Size(PanoramaWrapper& tool) { return tool.GetPanoramaImageSizeCallback(); }
  static PyCallback* Buffer(PanoramaWrapper& tool) { return tool.GetPanoramaImageBufferCallback(); }
  static constexpr const char* kUnsupportedBpp = "[Err]unsupported BPP %d";
};

template <>
struct HostImageSource<BurstShotWrapper> {
  static PyCallback* Size(BurstShotWrapper& tool) { return tool.m_pBurstShotImageSizeCallback; }
  static PyCallback* Buffer(BurstShotWrapper& tool) { return tool.m_pBurstShotImageBufferCallback; }
  static constexpr const char* kUnsupportedBpp = "[Callback][BurstShotRequestImageBuffer][Err]unsupported BPP %d";
};

template <>
struct HostImageSource<CinemaGraphWrapper> {
  static PyCallback* Size(CinemaGraphWrapper& tool) { return tool.m_pCinemaGraphImageSizeCallback; }
  static PyCallback* Buffer(CinemaGraphWrapper& tool) { return tool.m_pCinemaGraphImageBufferCallback; }
  static constexpr const char* kUnsupportedBpp = "[Callback][CinemaGraphRequestImageBuffer][Err]unsupported BPP %d";
};

template <>
struct HostImageSource<FaceSwapWrapper> {
  static PyCallback* Size(FaceSwapWrapper& tool) { return tool.GetFaceSwapImageSizeCallback(); }
};

// The engine's image-size callback: 0 without a context.
template <class Tool>
int RequestImageSize(void* pContext, const char* szPath, int& nWidth, int& nHeight) {
  if (!pContext) return 0;
  Tool& tool = *static_cast<Tool*>(pContext);
  const ToolCalls::EngineCallable scope(tool);
  return AnswerImageSize(HostImageSource<Tool>::Size(tool), szPath, nWidth, nHeight);
}

// The engine's image-buffer callback: 0 without a context or a destination.
template <class Tool>
int RequestImageBuffer(void* pContext, const char* szPath, unsigned char* pDestination, int nWidth, int nHeight,
                       int nStride) {
  if (!pContext || !pDestination) return 0;
  Tool& tool = *static_cast<Tool*>(pContext);
  const ToolCalls::EngineCallable scope(tool);
  return AnswerImageBuffer(HostImageSource<Tool>::Buffer(tool), szPath, pDestination, nWidth, nHeight, nStride,
                           HostImageSource<Tool>::kUnsupportedBpp);
}

// The engine's callback types, as PanoramaInterfaces.h declares them.
using RequestImageSizeFn = int (*)(void*, const char*, int&, int&);
using RequestImageBufferFn = int (*)(void*, const char*, unsigned char*, int, int, int);

inline constexpr RequestImageSizeFn RequestPanoramaImageSize = &RequestImageSize<PanoramaWrapper>;
inline constexpr RequestImageBufferFn RequestPanoramaImageBuffer = &RequestImageBuffer<PanoramaWrapper>;
inline constexpr RequestImageSizeFn BurstShotRequestImageSize = &RequestImageSize<BurstShotWrapper>;
inline constexpr RequestImageBufferFn BurstShotRequestImageBuffer = &RequestImageBuffer<BurstShotWrapper>;
inline constexpr RequestImageSizeFn CinemaGraphRequestImageSize = &RequestImageSize<CinemaGraphWrapper>;
inline constexpr RequestImageBufferFn CinemaGraphRequestImageBuffer = &RequestImageBuffer<CinemaGraphWrapper>;

}  // namespace edittool
