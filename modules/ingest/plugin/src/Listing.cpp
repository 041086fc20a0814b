// Folder, file and volume listing over the POSIX file system: one level of a
// folder in the order the directory returns it, nothing cached.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>
#include <vector>

#include "CMasterAccess.h"
#include "support/CallTrace.h"
#include "support/CocoaHelper.h"

namespace vxingest {

namespace {

VolumeStatFn g_volumeStat = &::statvfs;

constexpr size_t kNameChars = 1024;

// The folder's path in bytes, ending in "/"; the empty text names the root.
// Empty for a text that names no path at all (a lone surrogate, a value
// beyond Unicode): its conversion is empty too, and must not turn into the
// root.
std::string FolderPath(const wchar_t* folder) {
  std::string path = convertWideCharStringToCppStdString(folder);
  if (path.empty() && folder && *folder) return std::string();
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

// The folder's entries, "." and ".." left out; none when it cannot be read.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  if (folder.empty()) return names;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return names;
  while (const dirent* entry = readdir(dir)) {
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
    names.emplace_back(entry->d_name);
  }
  closedir(dir);
  return names;
}

// Whether the path exists and is a folder, links followed.
bool IsDirectory(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Whether this process may remove the entry: its folder is writable, and in
// a folder with the sticky bit the entry (or the folder) is the process's.
bool CanDelete(const std::string& folder, const std::string& path) {
  if (access(folder.c_str(), W_OK) != 0) return false;
  struct stat parent;
  if (stat(folder.c_str(), &parent) != 0) return false;
  if (!(parent.st_mode & S_ISVTX)) return true;
  struct stat item;
  if (lstat(path.c_str(), &item) != 0) return false;
  const uid_t me = geteuid();
  return me == 0 || item.st_uid == me || parent.st_uid == me;
}

void CopyName(const std::string& name, wchar_t* out, size_t capacity) {
  const std::wstring wide = CocoaHelper::convertUtf8StringToCppStdWString(name.c_str());
  const size_t n = std::min(wide.size(), capacity - 1);
  wmemcpy(out, wide.data(), n);
  out[n] = L'\0';
}

template <class Record>
void FillCommon(Record& record, const std::string& folder, const std::string& name) {
  CopyName(name, record.name, kNameChars);
  CopyName(name, record.originalFileName, kNameChars);
  record.canDelete = CanDelete(folder, folder + name) ? 1 : 0;
  record.isHidden = name[0] == '.' ? 1 : 0;
  record.isSystem = 0;
}

void FillFolder(_devFolder& record, const std::string& folder, const std::string& name) {
  FillCommon(record, folder, name);
}

void FillFile(_devFile& record, const std::string& folder, const std::string& name) {
  FillCommon(record, folder, name);
  struct stat info;
  record.size = stat((folder + name).c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
}

// The counting and listing steps shared by folders and files.
template <class Record, class Fill>
HRESULT ListOrCount(const char* countStep, const char* listStep, const wchar_t* folderText,
                    Record* list, unsigned long* count, bool wantDirectories, Fill fill) {
  if (!folderText || !count) return E_POINTER;
  const std::string folder = FolderPath(folderText);
  if (!list) {
    // The counting step writes only its end line.
    unsigned long n = 0;
    for (const std::string& name : Entries(folder))
      if (IsDirectory(folder + name) == wantDirectories) ++n;
    *count = n;
    dprintf("FUNCTION : %s%s", countStep, "() end");
    return S_OK;
  }
  VxCallTrace trace(listStep);
  unsigned long filled = 0;
  for (const std::string& name : Entries(folder)) {
    if (filled >= *count) break;
    if (IsDirectory(folder + name) != wantDirectories) continue;
    fill(list[filled++], folder, name);
  }
  return S_OK;
}

// Lower-case ASCII letters; other characters as they are.
std::wstring FoldAscii(std::wstring text) {
  for (wchar_t& c : text)
    if (c >= L'A' && c <= L'Z') c = c - L'A' + L'a';
  return text;
}

}  // namespace

VolumeStatFn SetVolumeStatReader(VolumeStatFn reader) {
  VolumeStatFn previous = g_volumeStat;
  g_volumeStat = reader ? reader : &::statvfs;
  return previous;
}

HRESULT CMasterAccess::GetFolderList(const wchar_t*, const wchar_t*, const wchar_t* folder,
                                     _devFolder* list, unsigned long* count) {
  VX_CALL_TRACE();
  return ListOrCount("CMasterAccess::GetFolderList count", "CMasterAccess::GetFolderList list", folder,
                     list, count, true, FillFolder);
}

HRESULT CMasterAccess::GetFileList(const wchar_t*, const wchar_t*, const wchar_t* folder, _devFile* list,
                                   unsigned long* count) {
  VX_CALL_TRACE();
  return ListOrCount("CMasterAccess::GetFileList count", "CMasterAccess::GetFileList list", folder, list,
                     count, false, FillFile);
}

HRESULT CMasterAccess::GetImageFileList(const wchar_t*, const wchar_t*, const wchar_t* folderText,
                                        _devFile** list, unsigned long* count) {
  VX_CALL_TRACE();
  if (!folderText || !list || !count) return E_POINTER;
  std::vector<std::wstring> extensions;
  for (const std::wstring& extension : m_vecExtensions) extensions.push_back(FoldAscii(extension));

  const std::string folder = FolderPath(folderText);
  std::vector<_devFile> found;
  for (const std::string& name : Entries(folder)) {
    const std::string path = folder + name;
    if (IsDirectory(path)) continue;
    // The suffix runs from the whole path's last dot, so for a file without
    // one a dot in the folder's name counts.
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos) continue;
    const std::wstring suffix =
        FoldAscii(CocoaHelper::convertUtf8StringToCppStdWString(path.c_str() + dot));
    if (std::find(extensions.begin(), extensions.end(), suffix) == extensions.end()) continue;
    found.emplace_back();
    FillFile(found.back(), folder, name);
  }
  if (!found.empty()) {
    *count = found.size();
    _devFile* array = new (std::nothrow) _devFile[found.size()];
    if (array) std::copy(found.begin(), found.end(), array);
    *list = array;
  }
  return S_OK;
}

HRESULT CMasterAccess::FreeDevFile(_devFile* list) {
  delete[] list;
  return S_OK;
}

HRESULT CMasterAccess::SetSupportedImageExtension(wchar_t** extensions, int count) {
  if (!extensions || count <= 0) return E_POINTER;
  m_vecExtensions.clear();
  // A null entry holds no text to copy (reading through it would end the
  // process); it is left out and the others keep their order.
  for (int i = 0; i < count; ++i)
    if (extensions[i]) m_vecExtensions.emplace_back(extensions[i]);
  return S_OK;
}

HRESULT CMasterAccess::GetVolumeName(const wchar_t* path, wchar_t* name) {
  VX_CALL_TRACE();
  // The name is written through the caller's buffer: without one there is
  // nowhere to write, and writing through null would end the process.
  if (!name) return E_POINTER;
  std::wstring text = path ? path : L"";
  // The display name: the last component, trailing "/" ignored; the root is "/".
  while (text.size() > 1 && text.back() == L'/') text.pop_back();
  const size_t slash = text.rfind(L'/');
  if (text != L"/" && slash != std::wstring::npos) text.erase(0, slash + 1);
  const size_t n = std::min<size_t>(text.size(), kVolumeNameChars - 1);
  wmemcpy(name, text.data(), n);
  name[n] = L'\0';
  return S_OK;
}

BOOL CMasterAccess::CheckDeviceWritable(const wchar_t* path) {
  VX_CALL_TRACE();
  if (!path) return 0;
  return access(convertWideCharStringToCppStdString(path).c_str(), W_OK) == 0 ? 1 : 0;
}

HRESULT CMasterAccess::GetAvailableDiskSpaceMB(const wchar_t* path, int64_t* megabytes) {
  VX_CALL_TRACE();
  if (!path || !megabytes) return E_POINTER;
  struct statvfs info;
  if (g_volumeStat(convertWideCharStringToCppStdString(path).c_str(), &info) != 0) return E_FAIL;
  const unsigned long long bytes =
      static_cast<unsigned long long>(info.f_bavail) * static_cast<unsigned long long>(info.f_frsize);
  *megabytes = static_cast<int64_t>(bytes / 1048576ull);
  return S_OK;
}

}  // namespace vxingest
