#include "retouch/pipeline/WorkBuffers.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Bands of one render differ by a few rows (the last band takes the rest,
// edge bands have one margin less): a new block gets a sixteenth more room,
// so that one block serves them all. Room never written costs no memory.
size_t WithRoom(size_t nBytes) {
  const size_t room = nBytes / 16;
  return nBytes > SIZE_MAX - room - 63 ? nBytes : (nBytes + room + 63) / 64 * 64;
}

}  // namespace

CWorkBuffers::~CWorkBuffers() {
  for (Block& b : m_blocks) std::free(b.p);
}

void* CWorkBuffers::Take(size_t nBytes, bool bZero) {
  if (nBytes == 0) return nullptr;
  std::lock_guard<std::mutex> lock(m_mutex);
  Block* best = nullptr;
  for (Block& b : m_blocks) {
    if (b.bLent || b.nBytes < nBytes || b.nBytes / 2 > nBytes) continue;
    if (!best || b.nBytes < best->nBytes) best = &b;
  }
  if (best) {
    best->bLent = best->bUsed = true;
    if (bZero) std::memset(best->p, 0, nBytes);
    return best->p;
  }
  // A size this render has not used: the idle blocks it did not take are
  // of an earlier size.
  FreeIdle(true);
  const size_t size = WithRoom(nBytes);
  // calloc maps fresh zero pages for large blocks without writing them.
  void* p = bZero ? std::calloc(1, size) : std::malloc(size);
  if (!p) {
    FreeIdle(false);
    p = bZero ? std::calloc(1, size) : std::malloc(size);
    if (!p) return nullptr;
  }
  Block block;
  block.p = p;
  block.nBytes = size;
  block.bLent = block.bUsed = true;
  m_blocks.push_back(block);
  return p;
}

bool CWorkBuffers::Give(void* p) {
  if (!p) return false;
  std::lock_guard<std::mutex> lock(m_mutex);
  for (size_t i = 0; i < m_blocks.size(); ++i) {
    Block& b = m_blocks[i];
    if (b.p != p || !b.bLent) continue;
    b.bLent = false;
    if (b.bReleased) {
      std::free(b.p);
      m_blocks.erase(m_blocks.begin() + static_cast<std::ptrdiff_t>(i));
    }
    return true;
  }
  return false;
}

void CWorkBuffers::Release() {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (Block& b : m_blocks)
    if (b.bLent) b.bReleased = true;
  FreeIdle(false);
}

void CWorkBuffers::BeginRender() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_nDepth++ > 0) return;
  for (Block& b : m_blocks) b.bUsed = b.bLent;
}

void CWorkBuffers::EndRender() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_nDepth == 0 || --m_nDepth > 0) return;
  FreeIdle(true);
}

size_t CWorkBuffers::Count() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_blocks.size();
}

size_t CWorkBuffers::Bytes() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  size_t n = 0;
  for (const Block& b : m_blocks) n += b.nBytes;
  return n;
}

void CWorkBuffers::FreeIdle(bool bOnlyUnused) {
  auto idle = [bOnlyUnused](const Block& b) { return !b.bLent && !(bOnlyUnused && b.bUsed); };
  for (Block& b : m_blocks)
    if (idle(b)) std::free(b.p);
  m_blocks.erase(std::remove_if(m_blocks.begin(), m_blocks.end(), idle), m_blocks.end());
}
