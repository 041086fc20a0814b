#include "tinydb/VxRWGate.h"

bool VxRWGate::HeldByThisThread() const {
  return m_nWriterDepth > 0 && m_writer == std::this_thread::get_id();
}

void VxRWGate::WriteWait() {
  std::unique_lock<std::mutex> lock(m_lock);
  if (HeldByThisThread()) {
    ++m_nWriterDepth;
    return;
  }
  // Close the gate first, so that readers arriving now queue behind us (once
  // the readers that waited through the last write are in)...
  m_changed.wait(lock, [this] { return !m_bClosed && m_nOwedReaders == 0; });
  m_bClosed = true;
  m_writer = std::this_thread::get_id();
  // ...then wait for those already inside.
  m_changed.wait(lock, [this] { return m_nReaders == 0; });
  m_nWriterDepth = 1;
}

void VxRWGate::WriteSignal() {
  std::lock_guard<std::mutex> lock(m_lock);
  if (!HeldByThisThread()) return;
  if (--m_nWriterDepth > 0) return;
  m_bClosed = false;
  m_writer = std::thread::id();
  // Readers that waited through this write go before the next writer, so a
  // stream of writers cannot hold a reader out for longer than one write.
  m_nOwedReaders = m_nWaitingReaders;
  m_nOwedBelow = m_nNextReader;
  m_changed.notify_all();
}

void VxRWGate::ReadWait() {
  std::unique_lock<std::mutex> lock(m_lock);
  if (HeldByThisThread()) {
    ++m_nWriterDepth;
    return;
  }
  const uint64_t ticket = m_nNextReader++;
  ++m_nWaitingReaders;
  m_changed.wait(lock, [this] { return !m_bClosed && m_nReaders < kReaders; });
  --m_nWaitingReaders;
  if (ticket < m_nOwedBelow && m_nOwedReaders > 0) {
    --m_nOwedReaders;
    if (m_nOwedReaders == 0) m_changed.notify_all();
  }
  ++m_nReaders;
}

void VxRWGate::ReadSignal() {
  std::lock_guard<std::mutex> lock(m_lock);
  if (HeldByThisThread()) {
    --m_nWriterDepth;
    return;
  }
  if (m_nReaders > 0) --m_nReaders;
  m_changed.notify_all();
}

int VxRWGate::readers() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_nReaders;
}

bool VxRWGate::closed() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_bClosed;
}

int VxRWGate::waitingReaders() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_nWaitingReaders;
}
