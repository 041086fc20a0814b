// The object's engine operations: each one call on IDorvik2 through the
// forwarding rule, with the interpreter lock given up where the operation
// can take time (Merge) and kept for the quick mask queries (Selection).
#include "Forward.h"
#include "PyCanvasStack.h"
#include "layer/include/DorvikInterfaces.h"

using canvas::Forward;

HRESULT PyCanvasStack::Selection(Dorvik::BufferData* pBufMask, Dorvik::SelectionParam* pParam) {
  return Forward(m_pIDorvik, E_FAIL, false, [&](IDorvik2* p) { return p->Selection(pBufMask, pParam); });
}

HRESULT PyCanvasStack::Merge(Dorvik::BufferData* pBufIn, Dorvik::BufferData* pBufOut, Dorvik::MergeParam* pParam) {
  return Forward(m_pIDorvik, E_FAIL, true, [&](IDorvik2* p) { return p->Merge(pBufIn, pBufOut, pParam); });
}
