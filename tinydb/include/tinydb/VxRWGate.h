// The reader/writer gate of one database object: up to `kReaders` readers at
// once; a writer first closes the gate to new readers, then waits until the
// readers inside have left, runs alone and opens the gate again. Readers
// that waited through a write enter before the next writer closes the gate. The thread that holds the writer side
// may enter again as writer or reader without waiting for itself.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class VxRWGate {
 public:
  static constexpr int kReaders = 4;

  void WriteWait();
  void WriteSignal();
  void ReadWait();
  void ReadSignal();

  // For tests: readers inside, whether a writer holds or closes the gate, and
  // readers waiting.
  int readers() const;
  bool closed() const;
  int waitingReaders() const;

 private:
  bool HeldByThisThread() const;

  mutable std::mutex m_lock;
  std::condition_variable m_changed;
  int m_nReaders = 0;           // readers inside
  bool m_bClosed = false;       // a writer closed the gate (waiting or running)
  std::thread::id m_writer;     // that writer
  int m_nWriterDepth = 0;       // its nested entries, reads included
  int m_nWaitingReaders = 0;    // readers waiting at the gate
  int m_nOwedReaders = 0;       // of those, the ones that waited through the last write
  uint64_t m_nNextReader = 0;   // arrival number of the next reader
  uint64_t m_nOwedBelow = 0;    // readers that arrived before the last write ended
};
