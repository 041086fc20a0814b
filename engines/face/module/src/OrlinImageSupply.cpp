// The script's answer to a pixel request (FillSelvanBuffer), the map of
// waiting engine buffers, and the photo sizes stored in the face database.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstring>
#include <thread>

#include "OrlinAgent.h"
#include "OrlinLog.h"
#include "buffers/QELImageBuffer.h"
#include "support/CocoaHelper.h"

void OrlinAgent::AddWaitingBuffer(const std::wstring& path, unsigned char* buffer, uint32_t width, uint32_t height,
                                  uint32_t stride) {
  std::lock_guard<std::recursive_mutex> guard(m_csBufferHandle);
  m_pMapSelvanBuffer[{path, std::this_thread::get_id()}] = {buffer, width, height, stride, m_nextBufferSerial++};
}

void OrlinAgent::EraseWaitingBuffer(const std::wstring& path) {
  std::lock_guard<std::recursive_mutex> guard(m_csBufferHandle);
  m_pMapSelvanBuffer.erase({path, std::this_thread::get_id()});
}

orlin::SelvanBufferMap::iterator OrlinAgent::FindWaitingBuffer(const std::wstring& path) {
  auto own = m_pMapSelvanBuffer.find({path, std::this_thread::get_id()});
  if (own != m_pMapSelvanBuffer.end()) return own;
  auto latest = m_pMapSelvanBuffer.end();
  for (auto it = m_pMapSelvanBuffer.lower_bound({path, std::thread::id()});
       it != m_pMapSelvanBuffer.end() && it->first.first == path; ++it) {
    if (latest == m_pMapSelvanBuffer.end() || it->second.serial > latest->second.serial) latest = it;
  }
  return latest;
}

namespace {

// Where source pixel (row i, column j) of a width x height image goes in a
// destination of `stride` bytes a row, for the photo's orientation.
size_t DestinationOffset(int orientation, size_t i, size_t j, size_t width, size_t height, size_t stride) {
  switch (orientation) {
    case 3:
    case 4: return (height - 1 - i) * stride + 3 * (width - 1 - j);
    case 5:
    case 6: return j * stride + 3 * (height - 1 - i);
    case 7:
    case 8: return (width - 1 - j) * stride + 3 * i;
    default: return i * stride + 3 * j;
  }
}

}  // namespace

bool OrlinAgent::FillSelvanBuffer(CQELImageBuffer* pBuffer, int width, int height, int stride, int orientation,
                                  const wchar_t* path) {
  if (!pBuffer || !path) return false;
  // Reached through the interface the buffer starts with: its operations
  // are virtual, and nothing of the buffer library is linked here.
  IImageBuffer* image = pBuffer;
  image->AddRef();
  bool copied = false;
  void* pData = nullptr;
  uint bufferWidth = 0;
  uint bufferHeight = 0;
  if (!image->Lock(pData, bufferWidth, bufferHeight)) {
    dprintf("[FillSelvanBuffer][Failed!] CQELImageBuffer::Lock failed.");
    // No Unlock after a failed Lock: it would release a lock this call does
    // not hold, one another user of the buffer may be holding.
    image->Release();
    return false;
  }
  const uint bytesPerPixel = image->GetBytesPerPixel();
  // A size or stride of none or less taken as unsigned would be a huge copy.
  if (width <= 0 || height <= 0 || stride <= 0 || static_cast<uint>(width) != bufferWidth ||
      static_cast<uint>(height) != bufferHeight) {
    dprintf("[FillSelvanBuffer][Failed!] width(%d) or height(%d) inconsistent, should be (%d and %d).",
            static_cast<int>(bufferWidth), static_cast<int>(bufferHeight), width, height);
  } else if (!pData || (bytesPerPixel != 4 && bytesPerPixel != 8)) {
    // Other pixel sizes would be read as 4-byte pixels past their rows.
    dprintf("[FillSelvanBuffer][Failed!] %u bytes per pixel cannot be copied.", bytesPerPixel);
  } else {
    std::lock_guard<std::recursive_mutex> guard(m_csBufferHandle);
    auto entry = FindWaitingBuffer(path);
    if (entry == m_pMapSelvanBuffer.end()) {
      dprintf("[FillSelvanBuffer][Failed!] Can not find");
    } else {
      const orlin::WaitingBuffer request = entry->second;
      const size_t w = static_cast<size_t>(width);
      const size_t h = static_cast<size_t>(height);
      const size_t s = static_cast<size_t>(stride);
      // The copy stays inside the engine's buffer: stride x height bytes of
      // the request. A quarter turn writes width rows of height pixels, so
      // the request then has the turned size.
      const bool turned = orientation >= 5 && orientation <= 8;
      const bool fits = turned ? request.width == h && request.height == w && 3 * h <= s
                               : request.width == w && request.height == h && 3 * w <= s;
      if (s != request.stride || !fits) {
        dprintf("[FillSelvanBuffer][Failed!] width(%d) or height(%d) inconsistent, should be (%d and %d).", width,
                height, static_cast<int>(turned ? request.height : request.width),
                static_cast<int>(turned ? request.width : request.height));
      } else {
        m_pMapSelvanBuffer.erase(entry);
        const unsigned char* source = static_cast<const unsigned char*>(pData);
        const size_t first = bytesPerPixel == 8 ? 1 : 0;
        const size_t step = bytesPerPixel == 8 ? 2 : 1;
        for (size_t i = 0; i < h; ++i) {
          for (size_t j = 0; j < w; ++j) {
            const unsigned char* pixel = source + (i * w + j) * bytesPerPixel;
            unsigned char* dest = request.buffer + DestinationOffset(orientation, i, j, w, h, s);
            dest[0] = pixel[first];
            dest[1] = pixel[first + step];
            dest[2] = pixel[first + 2 * step];
          }
        }
        copied = true;
      }
    }
  }
  image->Unlock();
  image->Release();
  return copied;
}

bool OrlinAgent::SetPhotoSize(const wchar_t* path, int width, int height) {
  if (!m_pFaceRecog || !path) return false;
  dprintf(L"[SetImageSize] FilePath(%ls), Width(%d), Height(%d)", path, width, height);
  MacUtil::Utf8 utf8(path);
  const HRESULT hr = m_pFaceRecog->SetPhotoSize(utf8.m_pszPath ? utf8.m_pszPath : "", width, height);
  if (hr < 0) dprintf("[SetImageSize] Fail to SetPhotoSize!!");
  return hr >= 0;
}

PyObject* OrlinAgent::GetPhotoSize(const wchar_t* path) {
  int width = 0;
  int height = 0;
  if (m_pFaceRecog && path) {
    MacUtil::Utf8 utf8(path);
    if (m_pFaceRecog->GetPhotoSize(utf8.m_pszPath ? utf8.m_pszPath : "", width, height) < 0) {
      dprintf(L"[GetPhotoSize] Fail to GetPhotoSize (%ls)", path);
      width = 0;
      height = 0;
    }
  }
  return Py_BuildValue("(ii)", width, height);
}
