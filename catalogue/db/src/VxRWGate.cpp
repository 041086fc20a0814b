/*
 * Lets up to kReaders readers or one writing thread inside at a time, with all state under one
 * mutex and one condition variable. A writer closes the gate, waits for the readers inside to
 * leave, and may then enter again on its own thread, counted as depth.
 */
#include "VxRWGate.h"

bool VxRWGate::HeldByThisThread() const {
  return m_nWriterDepth > 0 && m_writer == std::this_thread::get_id();
}

void VxRWGate::WriteWait() {
  std::unique_lock<std::mutex> lock(m_lock);
  if (HeldByThisThread()) {
    ++m_nWriterDepth;
    return;
  }
  // Close the gate first, so that readers arriving now queue behind us...
  m_changed.wait(lock, [this] { return !m_bClosed; });
  m_bClosed = true;
  m_writer = std::this_thread::get_id();
  // ...then wait for those already inside.
  m_changed.wait(lock, [this] { return m_nReaders == 0; });
  m_nWriterDepth = 1;
}

void VxRWGate::WriteSignal() {
  std::lock_guard<std::mutex> lock(m_lock);
  if (!HeldByThisThread()) return;
  // Leaving a nested entry lowers the depth, say from 2 to 1, and the gate stays closed until it
  // reaches 0.
  if (--m_nWriterDepth > 0) return;
  m_bClosed = false;
  m_writer = std::thread::id();
  m_changed.notify_all();
}

void VxRWGate::ReadWait() {
  std::unique_lock<std::mutex> lock(m_lock);
  // The writing thread would wait forever here on the gate it closed itself.
  if (HeldByThisThread()) {
    ++m_nWriterDepth;
    return;
  }
  m_changed.wait(lock, [this] { return !m_bClosed && m_nReaders < kReaders; });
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
