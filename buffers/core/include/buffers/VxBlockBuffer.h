// The descriptor of a picture split into blocks that may be backed by file
// mappings. Nothing on this platform creates blocks: every size reads 0, the
// name is empty, and creating, copying and filling do nothing.
#pragma once

#include <cstdint>

#include "buffers/VxBufferTypes.h"

// One block of a block buffer, in pixels.
struct BlockInfo {
  short nLeft;
  short nTop;
  short nWidth;
  short nHeight;
};

class VxBlockBuffer {
 public:
  VxBlockBuffer();
  ~VxBlockBuffer();  // ReleaseBuffer

  bool CreateBuffer(int nWidth, int nHeight, int nBytesPerPixel, BYTE**& ppBlocks);
  bool CreateFileMap(int nWidth, int nHeight, int nBytesPerPixel, BYTE**& ppBlocks);
  // Frees the block table (each block first when they are file-map blocks)
  // and the block records; a second call does nothing.
  void ReleaseBuffer();

  int GetRegularPixelPerBlock() { return m_nRegularPixelPerBlock; }
  int GetRegularHeightPerBlock() { return m_nRegularHeightPerBlock; }
  int GetRegularBytePerBlock() { return m_nRegularBytePerBlock; }
  int GetLastPixelPerBlock() { return m_nLastPixelPerBlock; }
  int GetLastHeightPerBlock() { return m_nLastHeightPerBlock; }
  int GetLastBytePerBlock() { return m_nLastBytePerBlock; }
  WCHAR* GetFMOName() { return m_wszFMOName; }
  int GetFileMapSize() { return m_nFileMapCount; }
  int GetEachSizePerFileMap() { return m_nRegularBytePerBlock; }

  bool CopyTo(BYTE* pDest, int nOffset, unsigned long long nSize);
  bool FillIn(BYTE* pSrc, int nOffset, unsigned long long nSize);
  void RotatePixel(BYTE* pDest, int nDegree, int nOffset, int nSize);

#ifndef SWIG
  VxBlockBuffer(const VxBlockBuffer&) = delete;
  VxBlockBuffer& operator=(const VxBlockBuffer&) = delete;

 private:
  void m_fnReleaseFileMappingChunk();
  bool m_fnCreateFileMappingView(const WCHAR* wszName, unsigned long long nSize, int nIndex);

  int m_nWidth;
  int m_nHeight;
  int m_nBytesPerPixel;
  int m_nFileMapCount;           // file-map blocks, each its own allocation; 0 otherwise
  int m_nRegularBytePerBlock;    // every block but the last; also each file-mapped block
  int m_nRegularPixelPerBlock;
  int m_nRegularHeightPerBlock;
  int m_nLastBytePerBlock;
  int m_nLastPixelPerBlock;
  int m_nLastHeightPerBlock;
  BYTE** m_ppBlocks;             // owned; one entry per block
  BlockInfo* m_pBlockInfo;       // owned; one record per block
  WCHAR m_wszFMOName[1024];      // empty unless set
#endif
};
