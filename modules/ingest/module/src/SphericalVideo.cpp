// The 360-degree video probe: a walk of the ISO base media boxes for the
// spherical-video "uuid" box inside "moov" and "trak".
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "PyIngestBridge.h"
#include "platform/FileRead.h"
#include "support/CocoaHelper.h"
#include "support/PyCallback.h"

namespace {

char g_szContainers[2][5] = {"moov", "trak"};

// The user type of the spherical video box (Spherical Video V1).
const uint8_t kSphericalUuid[16] = {0xff, 0xcc, 0x82, 0x63, 0xf8, 0x55, 0x4a, 0x93,
                                    0x88, 0x14, 0x58, 0x7a, 0x02, 0x52, 0x1f, 0xdd};

// Nesting deeper than this is not followed: a crafted file cannot use up
// the stack.
constexpr int kMaxDepth = 64;

uint64_t BigEndian(const uint8_t* p, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

bool ReadAt(FILE* file, uint64_t offset, void* out, size_t n) {
  if (offset > static_cast<uint64_t>(INT64_MAX) || fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0)
    return false;
  return fread(out, 1, n, file) == n;
}

bool IsContainer(const uint8_t* type) {
  for (const char* name : g_szContainers)
    if (memcmp(type, name, 4) == 0) return true;
  return false;
}

}  // namespace

char (*Containers)[5] = g_szContainers;

void PyIngestBridge::CheckBox(uint64_t nOffset, uint64_t nEnd, bool& bFound, FILE* pFile, int nDepth) {
  // Siblings one after another; children one level down.
  while (!bFound && nOffset < nEnd) {
    uint8_t header[8];
    if (!ReadAt(pFile, nOffset, header, sizeof(header))) return;
    uint64_t size = BigEndian(header, 4);
    uint64_t headerBytes = 8;
    if (size == 1) {
      uint8_t large[8];
      if (fread(large, 1, sizeof(large), pFile) != sizeof(large)) return;
      size = BigEndian(large, 8);
      headerBytes = 16;
    }
    if (size < 8) return;  // 0 (to the end of the file) too
    if (size > nEnd - nOffset) return;  // beyond `end`, without wrapping
    const uint64_t boxEnd = nOffset + size;
    const uint8_t* type = header + 4;
    if (memcmp(type, "uuid", 4) == 0) {
      uint8_t user[16];
      if (ReadAt(pFile, nOffset + 8, user, sizeof(user)) && memcmp(user, kSphericalUuid, sizeof(user)) == 0) {
        bFound = true;
        return;
      }
    } else if (IsContainer(type) && nDepth < kMaxDepth) {
      CheckBox(nOffset + headerBytes, boxEnd, bFound, pFile, nDepth + 1);
    }
    nOffset = boxEnd;
  }
}

int PyIngestBridge::Is360Video(const WCHAR* wszPath) {
  if (!wszPath) return 0;
  MacUtil::Utf8 path(wszPath);
  if (!path.m_pszPath) return 0;
  // The walk reads the file only: other threads run meanwhile. What is not
  // a regular file (a FIFO, a device) is no video, and is not waited on.
  PyAutoUnlock unlock;
  FILE* file = vxfiles::OpenRegularStream(path.m_pszPath);
  if (!file) return 0;
  bool found = false;
  if (fseeko(file, 0, SEEK_END) == 0) {
    const off_t size = ftello(file);
    if (size > 0 && fseeko(file, 0, SEEK_SET) == 0) CheckBox(0, static_cast<uint64_t>(size), found, file, 0);
  }
  fclose(file);
  return found ? 1 : 0;
}
