// The working and band buffers an image object keeps from render to render,
// so that a render of the size of the last one writes into memory that is
// already mapped and faulted in.
//
// A block is lent to one user at a time (Take, then Give). Between renders
// the store holds the blocks the last render used: a block no render took
// since the outermost render began is freed when that render ends, and a
// request that no idle block fits first frees the idle blocks of other
// sizes. Release frees the idle blocks at once and lent ones when they come
// back. Every call may come from any thread (bands on the pool take their
// second buffers here).
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

class CWorkBuffers {
 public:
  CWorkBuffers() = default;
  ~CWorkBuffers();
  CWorkBuffers(const CWorkBuffers&) = delete;
  CWorkBuffers& operator=(const CWorkBuffers&) = delete;

  // A block of at least nBytes: the smallest idle block that holds nBytes
  // and is at most twice as large, else a new one. bZero: bytes [0, nBytes)
  // are zero, as in memory fresh from the system; otherwise their contents
  // are unspecified and the caller writes them before it reads them. Null
  // for 0 bytes or when memory runs out.
  void* Take(size_t nBytes, bool bZero);
  // Back into the store; false, and nothing done, for a block it did not lend.
  bool Give(void* p);
  // Frees the idle blocks; the lent ones are freed when they come back.
  void Release();

  // Nested begin/end pairs mark one render; only the outermost counts.
  void BeginRender();
  void EndRender();

  // Blocks held (idle and lent) and their bytes.
  size_t Count() const;
  size_t Bytes() const;

 private:
  struct Block {
    void* p = nullptr;
    size_t nBytes = 0;
    bool bLent = false;
    bool bUsed = false;      // taken since the outermost render began
    bool bReleased = false;  // freed when it comes back
  };
  void FreeIdle(bool bOnlyUnused);

  mutable std::mutex m_mutex;
  std::vector<Block> m_blocks;
  int m_nDepth = 0;
};

// A block lent for one scope: given back when the scope ends.
struct WorkBlock {
  explicit WorkBlock(CWorkBuffers& store) : kept(store) {}
  ~WorkBlock() { kept.Give(p); }
  WorkBlock(const WorkBlock&) = delete;
  WorkBlock& operator=(const WorkBlock&) = delete;
  CWorkBuffers& kept;
  void* p = nullptr;
};

// Begin and end of one render over a store.
class WorkBufferRender {
 public:
  explicit WorkBufferRender(CWorkBuffers& store) : m_store(store) { m_store.BeginRender(); }
  ~WorkBufferRender() { m_store.EndRender(); }
  WorkBufferRender(const WorkBufferRender&) = delete;
  WorkBufferRender& operator=(const WorkBufferRender&) = delete;

 private:
  CWorkBuffers& m_store;
};
