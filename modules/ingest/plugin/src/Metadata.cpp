// The metadata record's creation and release and both reads through the
// codec's metadata interfaces.
#include <new>

#include "CMasterAccess.h"
#include "support/CallTrace.h"
#include "MetadataFill.h"

namespace vxingest {

namespace {

// Steps 4 and 5 of a read: fill only from a metadata list after exactly
// S_OK, release the answer, return the codec's code.
HRESULT TakeAnswer(HRESULT hr, IImageInfo* info, Metadata* record) {
  if (hr == S_OK && info && info->GetInfoType() == VX_IMAGE_INFO_METADATA_LIST) {
    if (auto* list = static_cast<CMETADATA_INFO_LIST*>(info->GetPtr()))
      FillMetadata(*record, list->pItems, list->nCount);
  }
  if (info) info->Release();
  return hr;
}

}  // namespace

HRESULT CMasterAccess::GetMetadata(const wchar_t* path, int format, int groupMask, Metadata* metadata) {
  VX_CALL_TRACE();
  if (!m_pMetadataControl || !path || !metadata) return E_POINTER;
  IImageInfo* info = nullptr;
  const HRESULT hr = m_pMetadataControl->GetMetadata(path, static_cast<uint32_t>(groupMask),
                                                     MetadataReadFormat(format), &info);
  return TakeAnswer(hr, info, metadata);
}

HRESULT CMasterAccess::GetMetadata(void* decoder, int format, int groupMask, Metadata* metadata) {
  VX_CALL_TRACE();
  if (!m_pMetadataControlEx || !decoder || !metadata) return E_POINTER;
  IImageInfo* info = nullptr;
  const HRESULT hr = m_pMetadataControlEx->GetMetadata(static_cast<VxMetadataDecoder*>(decoder),
                                                       static_cast<uint32_t>(groupMask),
                                                       MetadataReadFormat(format), &info);
  return TakeAnswer(hr, info, metadata);
}

HRESULT CMasterAccess::InitMetadata(Metadata** metadata) {
  VX_CALL_TRACE();
  if (!metadata) return E_POINTER;
  *metadata = new (std::nothrow) Metadata();
  return S_OK;
}

HRESULT CMasterAccess::ReleaseMetadata(Metadata* metadata) {
  VX_CALL_TRACE();
  if (!metadata) return E_POINTER;
  delete metadata;
  return S_OK;
}

}  // namespace vxingest
