/*
 * Sets up and takes down the layer object's two outside parts, the engine and the buffer
 * allocator, and hands out empty layers from the latter. The constructor loads the engine, fetches
 * its interfaces and then opens the allocator. A part that fails to load leaves the object usable,
 * so methods test the pointer they need.
 */
#include "PyCanvasStack.h"

#include <string>

#include "CanvasLog.h"
#include "buffers/BufferAllocator.h"
#include "layer/include/DorvikInterfaces.h"
#include "layer/include/DorvikPlugin.h"
#include "layer/include/TextEditorInterfaces.h"

using namespace canvas;

namespace {

constexpr const char* kConstructor = "PyCanvasStack::PyCanvasStack()";
constexpr const char* kDestructor = "virtual PyCanvasStack::~PyCanvasStack()";
// This module's spelling of the missing factory.
constexpr const char* kNoFactoryLine = "get CREATEVXBUFFERALLOCATOR fail";

}  // namespace

PyCanvasStack::PyCanvasStack() {
  LogFunction(kConstructor, "() entry");
  dorvikplugin::Load(m_DorvikLoader);
  // Has to follow Load, because both interface pointers are taken from the loader.
  m_fnQueryInterfaces();
  // The line is left open, as the object has always written it.
  if (!m_pIDorvik) VxPrintNullPointer("m_pIDorvik", false);
  m_fnLoadBufferAllocator();
  LogFunction(kConstructor, "() end");
}

PyCanvasStack::~PyCanvasStack() {
  LogFunction(kDestructor, "() entry");
  m_fnFreeBufferAllocator();
  LogFunction(kDestructor, "() end");
  // m_DorvikLoader, destroyed after this body, gives the engine back.
}

void PyCanvasStack::m_fnQueryInterfaces() {
  m_pIDorvik = dorvikplugin::Dorvik(m_DorvikLoader);
  m_pITextEditor = dorvikplugin::TextEditor(m_DorvikLoader);
}

// Loads through the same loader and refreshes both pointers, but the result depends on m_pIDorvik
// alone; a missing text editor is not reported.
HRESULT PyCanvasStack::m_fnLoadDorvikDLL() {
  dorvikplugin::Load(m_DorvikLoader);
  m_fnQueryInterfaces();
  if (m_pIDorvik) return S_OK;
  VxPrintNullPointer("m_pIDorvik", false);
  return E_POINTER;
}

HRESULT PyCanvasStack::m_fnLoadBufferAllocator() {
  // Keeps a repeated call from opening a second allocator over the one in use.
  if (m_pBufferAllocator) {
    dprintf("Buffer Allocator has existed");
    return S_OK;
  }
  const std::string path = m_fnGetModulePath() + BFRALC_PATH;
  return VxOpenBufferAllocator(path.c_str(), m_hBufferAllocatorDLL, m_pBufferAllocator, kNoFactoryLine);
}

// Does nothing but report success; the engine stays until the loader is destroyed.
HRESULT PyCanvasStack::m_fnUnloadDorvikDLL() { return S_OK; }

HRESULT PyCanvasStack::m_fnFreeBufferAllocator() {
  if (m_hBufferAllocatorDLL) dprintf("free BufferAllocator");
  VxFreeBufferAllocator(m_hBufferAllocatorDLL, m_pBufferAllocator);
  return S_OK;
}

CQELImageBuffer* PyCanvasStack::GetEmptyLayer(int nWidth, int nHeight, int nBPP, bool bImageBuffer) {
  if (!m_pBufferAllocator) return nullptr;
  // Starts null, so a failed allocation that leaves it alone returns null; the failure itself is
  // only logged.
  CQELImageBuffer* pBuffer = nullptr;
  const uint w = static_cast<uint>(nWidth), h = static_cast<uint>(nHeight), bpp = static_cast<uint>(nBPP);
  if (bImageBuffer) {
    const HRESULT hr = m_pBufferAllocator->allocateImageBuffer(pBuffer, w, h, bpp, 0);
    if (hr < 0)
      VxPrintFailedCall("m_pBufferAllocator->allocateImageBuffer(pBuffer, (uint)nWidth, (uint)nHeight, (uint)nBPP, 0)",
                        hr);
  } else {
    const HRESULT hr = m_pBufferAllocator->allocateFileMappingBuffer(pBuffer, w, h, bpp, 0);
    if (hr < 0)
      VxPrintFailedCall(
          "m_pBufferAllocator->allocateFileMappingBuffer(pBuffer, (uint)nWidth, (uint)nHeight, (uint)nBPP, 0)", hr);
  }
  return pBuffer;
}
