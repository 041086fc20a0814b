// The plug-in's one XML document (TinyXML), shared by the lens-profile and
// the camera-profile readers: calls must not overlap, and each reader clears
// the document after use.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "definitions/CameraProfile.h"
#include "definitions/LensProfile.h"
#include "platform/VxResult.h"

// What one version's "SupportList.xml" lists. Keys compare by character
// codes; lists keep file order; a key met again keeps its first entry.
struct ProfileSupportInfo {
  std::map<std::wstring, std::wstring> makerAliases;               // lower-cased alias -> maker name
  std::map<std::wstring, std::vector<std::wstring>> makerModels;   // maker name -> model names
  std::map<std::wstring, std::vector<std::wstring>> modelAliases;  // model name -> lower-cased aliases
  std::map<std::wstring, std::vector<std::wstring>> modelModes;    // model name -> mode names
};

class CXMLWrapper {
 public:
  CXMLWrapper() = default;
  CXMLWrapper(const CXMLWrapper&) = delete;
  CXMLWrapper& operator=(const CXMLWrapper&) = delete;

  // The file at the wide path (as UTF-8); E_FAIL when it cannot be loaded.
  HRESULT LoadFile(const wchar_t* wzPath);
  // The document from the bytes of a file: E_FAIL when they do not parse or
  // nest elements deeper than kLensXmlMaxNesting (XmlNesting.h), which are
  // then not parsed at all.
  HRESULT Parse(const char* pData, size_t nSize);
  HRESULT SaveFile(const wchar_t* wzPath);
  void Clear();

  // Lens-profile files: the `profile` elements of the first element's `body`.
  HRESULT QueryLensProfileCount(int& nCount);
  // Fills the first `nCount` records (weights untouched) and sets `nCount`
  // to the number of profiles.
  HRESULT QueryLensProfile(int& nCount, tagXMLLensProfile* pProfiles);

  // Camera-profile descriptions and support lists.
  HRESULT QueryCameraProfileInfos(tagCameraProfileInfos* pInfos);
  HRESULT QueryCameraProfile(tagCameraProfile* pProfile);
  HRESULT QueryProfileSupportInfo(ProfileSupportInfo* pInfo);

 private:
  TiXmlDocument m_doc;
};

// The number a text or an attribute holds, read with a decimal point
// whatever the locale; 0 for none.
double LensXmlDouble(const char* szText);
int LensXmlInt(const char* szText);
// The wide text of UTF-8 (empty for null) and the lower-cased form of a text.
std::wstring LensWide(const char* szText);
std::wstring LensLower(const std::wstring& text);
