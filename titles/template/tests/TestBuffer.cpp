// Image buffers for the lock test, kept apart from the title records (the
// buffer headers declare base types of their own).
#include "buffers/QELImageBuffer.h"

CQELImageBuffer* VxTestNewBuffer(unsigned int nWidth, unsigned int nHeight) {
  CQELImageBuffer* pBuffer = new CQELImageBuffer();
  pBuffer->Allocate(nWidth, nHeight, 4);
  return pBuffer;
}

void VxTestReleaseBuffer(CQELImageBuffer* pBuffer) { pBuffer->Release(); }
