// The layer module's object: the layer engine "Dorvik.so" (through the
// plug-in loader, under "IDorvik2" and "ITextEditor2") and the buffer
// allocator, both owned for the object's whole life. A missing plug-in
// leaves its pointers null and is never loaded again; the methods then
// answer E_FAIL or None. Calls on one object are not serialised: the
// interpreter lock is given up only around engine calls that take time.
#pragma once

#include "platform/VxResult.h"

class CQELImageBuffer;

namespace Dorvik {
struct BufferData;
struct MergeParam;
struct SelectionParam;
}  // namespace Dorvik

#ifndef SWIG
#include "support/Soloader.h"

class IBufferAllocator;
class IDorvik2;
class ITextEditor2;
#endif

class PyCanvasStack {
 public:
  // Never fails; see the class comment.
  PyCanvasStack();
  // The allocator goes first, then (with the loader) the engine.
  virtual ~PyCanvasStack();

  // A new zero-filled nWidth x nHeight buffer of nBPP bytes a pixel with one
  // reference for the caller, made by allocateImageBuffer (bImageBuffer) or
  // allocateFileMappingBuffer; null without an allocator or when it fails.
  // The interpreter lock stays held.
  CQELImageBuffer* GetEmptyLayer(int nWidth, int nHeight, int nBPP, bool bImageBuffer = true);

  // The engine's operations (CanvasOps.cpp): E_FAIL without an engine,
  // else the engine's code; records pass by address, None as null.
  HRESULT Selection(Dorvik::BufferData* pBufMask, Dorvik::SelectionParam* pParam);
  HRESULT Merge(Dorvik::BufferData* pBufIn, Dorvik::BufferData* pBufOut, Dorvik::MergeParam* pParam);

#ifndef SWIG
  PyCanvasStack(const PyCanvasStack&) = delete;
  PyCanvasStack& operator=(const PyCanvasStack&) = delete;

  // Loads "Dorvik.so" and asks for both interfaces: S_OK when "IDorvik2"
  // was answered, else the assert line and E_POINTER.
  HRESULT m_fnLoadDorvikDLL();
  // Opens the allocator beside the module and makes its instance: S_OK or
  // E_FAIL (the reason on the debug log).
  HRESULT m_fnLoadBufferAllocator();
  // Nothing to do: the loader's destructor unloads the engine.
  HRESULT m_fnUnloadDorvikDLL();
  // Deletes the allocator instance and closes its library; 0.
  HRESULT m_fnFreeBufferAllocator();

  IDorvik2* Engine() const { return m_pIDorvik; }
  ITextEditor2* Editor() const { return m_pITextEditor; }
  IBufferAllocator* Allocator() const { return m_pBufferAllocator; }

 private:
  void m_fnQueryInterfaces();

  MacUtil::Soloader m_DorvikLoader;
  void* m_hBufferAllocatorDLL = nullptr;
  IBufferAllocator* m_pBufferAllocator = nullptr;
  IDorvik2* m_pIDorvik = nullptr;
  ITextEditor2* m_pITextEditor = nullptr;
#endif
};
