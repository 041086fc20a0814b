// A SQLite file system over the default one that fails one chosen write or
// sync (the n-th from the moment it is armed, of any file SQLite opens: the
// database and its journal), as a full or failing disk does, so that a test
// can put a failure at every point of an operation in turn. Registered as
// the default while the object lives, for every connection the process opens
// then (a plug-in's included: SQLite is one shared library).
#pragma once

#include <sqlite3.h>

namespace lenstest {

class FailingVfs {
 public:
  enum Kind { kWrite, kSync };

  FailingVfs() {
    s_self = this;
    m_pReal = sqlite3_vfs_find(nullptr);
    m_vfs = *m_pReal;
    m_vfs.zName = "vx-failing";
    m_vfs.pNext = nullptr;
    m_vfs.szOsFile = static_cast<int>(sizeof(File)) + m_pReal->szOsFile;
    m_vfs.xOpen = &Open;
    sqlite3_vfs_register(&m_vfs, 1);
  }
  ~FailingVfs() {
    sqlite3_vfs_unregister(&m_vfs);
    sqlite3_vfs_register(m_pReal, 1);
    s_self = nullptr;
  }
  FailingVfs(const FailingVfs&) = delete;
  FailingVfs& operator=(const FailingVfs&) = delete;

  // Fails the n-th call of the kind from now, once (0: none).
  void Arm(Kind kind, int nth) {
    m_kind = kind;
    m_calls = 0;
    m_failed = false;
    m_nth = nth;
  }
  // Whether the armed call came (and failed) since `Arm`.
  bool Failed() const { return m_failed; }

 private:
  struct File {
    sqlite3_file base;
    sqlite3_file* real;
  };

  static sqlite3_file* Real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }

  // Whether this call of the kind is the one to fail.
  static bool Fails(Kind kind) {
    FailingVfs* self = s_self;
    if (!self || self->m_nth == 0 || self->m_kind != kind || self->m_failed) return false;
    if (++self->m_calls != self->m_nth) return false;
    self->m_failed = true;
    return true;
  }

  static int Close(sqlite3_file* f) {
    const int rc = Real(f)->pMethods ? Real(f)->pMethods->xClose(Real(f)) : SQLITE_OK;
    f->pMethods = nullptr;
    return rc;
  }
  static int Read(sqlite3_file* f, void* p, int n, sqlite3_int64 at) { return Real(f)->pMethods->xRead(Real(f), p, n, at); }
  static int Write(sqlite3_file* f, const void* p, int n, sqlite3_int64 at) {
    if (Fails(kWrite)) return SQLITE_IOERR_WRITE;
    return Real(f)->pMethods->xWrite(Real(f), p, n, at);
  }
  static int Truncate(sqlite3_file* f, sqlite3_int64 size) { return Real(f)->pMethods->xTruncate(Real(f), size); }
  static int Sync(sqlite3_file* f, int flags) {
    if (Fails(kSync)) return SQLITE_IOERR_FSYNC;
    return Real(f)->pMethods->xSync(Real(f), flags);
  }
  static int FileSize(sqlite3_file* f, sqlite3_int64* size) { return Real(f)->pMethods->xFileSize(Real(f), size); }
  static int Lock(sqlite3_file* f, int level) { return Real(f)->pMethods->xLock(Real(f), level); }
  static int Unlock(sqlite3_file* f, int level) { return Real(f)->pMethods->xUnlock(Real(f), level); }
  static int CheckReservedLock(sqlite3_file* f, int* out) {
    return Real(f)->pMethods->xCheckReservedLock(Real(f), out);
  }
  static int FileControl(sqlite3_file* f, int op, void* arg) { return Real(f)->pMethods->xFileControl(Real(f), op, arg); }
  static int SectorSize(sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); }
  static int DeviceCharacteristics(sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); }

  static int Open(sqlite3_vfs* vfs, const char* name, sqlite3_file* f, int flags, int* outFlags) {
    // Version 1: no memory-mapped reads and writes, so every write is a call.
    static const sqlite3_io_methods methods = {1,        &Close,       &Read,        &Write,
                                               &Truncate, &Sync,        &FileSize,    &Lock,
                                               &Unlock,   &CheckReservedLock, &FileControl, &SectorSize,
                                               &DeviceCharacteristics, nullptr, nullptr, nullptr,
                                               nullptr,   nullptr,      nullptr};
    File* file = reinterpret_cast<File*>(f);
    file->base.pMethods = nullptr;
    file->real = reinterpret_cast<sqlite3_file*>(file + 1);
    sqlite3_vfs* real = s_self->m_pReal;
    const int rc = real->xOpen(real, name, file->real, flags, outFlags);
    if (file->real->pMethods) file->base.pMethods = &methods;
    return rc;
  }

  static inline FailingVfs* s_self = nullptr;
  sqlite3_vfs* m_pReal = nullptr;
  sqlite3_vfs m_vfs{};
  Kind m_kind = kWrite;
  int m_nth = 0;
  int m_calls = 0;
  bool m_failed = false;
};

}  // namespace lenstest
