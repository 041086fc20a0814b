/*
 * Keeps the sizes, block table and block info of a buffer split into blocks, all zero or null from
 * the constructor. The create and copy calls refuse at once and leave their arguments untouched,
 * so releasing is the one operation here that changes the object after construction.
 */
#include "buffers/VxBlockBuffer.h"

#include <cstdlib>

#include "support/DebugLog.h"

VxBlockBuffer::VxBlockBuffer()
    : m_nWidth(0),
      m_nHeight(0),
      m_nBytesPerPixel(0),
      m_nFileMapCount(0),
      m_nRegularBytePerBlock(0),
      m_nRegularPixelPerBlock(0),
      m_nRegularHeightPerBlock(0),
      m_nLastBytePerBlock(0),
      m_nLastPixelPerBlock(0),
      m_nLastHeightPerBlock(0),
      m_ppBlocks(nullptr),
      m_pBlockInfo(nullptr),
      m_wszFMOName{} {
  d_initEx("VxBlockBuffer", L"VxBlockBuffer");
}

VxBlockBuffer::~VxBlockBuffer() { ReleaseBuffer(); }

// Blocks and tables come from malloc: nothing here makes them, and whatever
// does must use the same heap.
void VxBlockBuffer::ReleaseBuffer() {
  // The loop reads through the table, so it needs this check; m_nFileMapCount must not exceed the
  // table's entries, and an unused entry must be null.
  if (m_ppBlocks) {
    for (int i = 0; i < m_nFileMapCount; ++i) {
      std::free(m_ppBlocks[i]);
      m_ppBlocks[i] = nullptr;
    }
    std::free(m_ppBlocks);
    m_ppBlocks = nullptr;
  }
  std::free(m_pBlockInfo);
  // With both pointers null, a repeated call, such as the destructor's after an explicit release,
  // frees nothing twice.
  m_pBlockInfo = nullptr;
}

bool VxBlockBuffer::CreateBuffer(int, int, int, BYTE**&) { return false; }
bool VxBlockBuffer::CreateFileMap(int, int, int, BYTE**&) { return false; }
bool VxBlockBuffer::CopyTo(BYTE*, int, unsigned long long) { return false; }
bool VxBlockBuffer::FillIn(BYTE*, int, unsigned long long) { return false; }
void VxBlockBuffer::RotatePixel(BYTE*, int, int, int) {}
void VxBlockBuffer::m_fnReleaseFileMappingChunk() {}
bool VxBlockBuffer::m_fnCreateFileMappingView(const WCHAR*, unsigned long long, int) {
  return true;
}
