/*
 * Reads XML through one TinyXML document, m_doc, and copies parts of it into structs the caller
 * supplies. LoadFile takes a file's bytes and hands them to Parse, which measures the nesting
 * before it builds the tree. The queries then walk that tree, so they need a successful load or
 * parse first; with no root element they return an error. Numbers pass through LensXmlDouble and
 * LensXmlInt, which turn missing or unreadable text into 0, so a caller cannot tell a stored 0
 * from an absent value.
 */
#include "XMLWrapper.h"

#include <sys/stat.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <memory>
#include <new>

#include "imaging/common/RetouchDebug.h"
#include "LensDebugLines.h"
#include "platform/FileRead.h"
#include "support/CocoaHelper.h"
#include "tinydb/VxSqlValue.h"
#include "XmlNesting.h"

namespace {

// "INTERFACE: <operation>() entry" and "() end" in the debug log.

// The text between leading and trailing white space.
std::pair<const char*, const char*> Trimmed(const char* text) {
  if (!text) return {nullptr, nullptr};
  while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r') ++text;
  const char* end = text + strlen(text);
  while (end > text && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\n' || end[-1] == '\r')) --end;
  // std::from_chars accepts a leading minus but not a plus, so the plus is dropped here: " +2.5 "
  // leaves "2.5". Text of white space alone leaves an empty range, which from_chars rejects.
  if (*text == '+') ++text;
  return {text, end};
}

double ChildDouble(const TiXmlElement* parent, const char* name) {
  const TiXmlElement* child = parent->FirstChildElement(name);
  return child ? LensXmlDouble(child->GetText()) : 0.0;
}

int AttributeInt(const TiXmlElement* element, const char* name) { return LensXmlInt(element->Attribute(name)); }

// The three divisions of the description's TableDivision, when it has one.
void ReadDivisions(const TiXmlElement* root, int& hue, int& sat, int& val) {
  const TiXmlElement* division = root->FirstChildElement("TableDivision");
  // Without the element the three outputs keep the caller's values; with it, an attribute that is
  // missing sets its output to 0.
  if (!division) return;
  hue = AttributeInt(division, "HueDivisions");
  sat = AttributeInt(division, "SatDivisions");
  val = AttributeInt(division, "ValDivisions");
}

// The element still belongs to the document, so the pointer is good only until the next Clear or
// Parse.
const TiXmlElement* Body(TiXmlDocument& doc) {
  const TiXmlElement* root = doc.RootElement();
  return root ? root->FirstChildElement("body") : nullptr;
}

void ReadLensProfile(const TiXmlElement* profile, tagXMLLensProfile& out) {
  out.dFocalLength = ChildDouble(profile, "flength");
  out.dFNumber = ChildDouble(profile, "fnumber");
  out.dFocusDistance = ChildDouble(profile, "fdistance");
  out.dDistortParam1 = ChildDouble(profile, "dt_k1");
  out.dDistortParam2 = ChildDouble(profile, "dt_k2");
  out.dDistortParam3 = ChildDouble(profile, "dt_k3");
  out.dDistortMeanError = ChildDouble(profile, "dt_merr");
  out.dCARedParam1 = ChildDouble(profile, "ca_r_k1");
  out.dCARedParam2 = ChildDouble(profile, "ca_r_k2");
  out.dCARedParam3 = ChildDouble(profile, "ca_r_k3");
  out.dCARedMeanError = ChildDouble(profile, "ca_r_merr");
  out.dCAGreenParam1 = ChildDouble(profile, "ca_g_k1");
  out.dCAGreenParam2 = ChildDouble(profile, "ca_g_k2");
  out.dCAGreenParam3 = ChildDouble(profile, "ca_g_k3");
  out.dCAGreenMeanError = ChildDouble(profile, "ca_g_merr");
  out.dCABlueParam1 = ChildDouble(profile, "ca_b_k1");
  out.dCABlueParam2 = ChildDouble(profile, "ca_b_k2");
  out.dCABlueParam3 = ChildDouble(profile, "ca_b_k3");
  out.dCABlueMeanError = ChildDouble(profile, "ca_b_merr");
  out.dVignetteParam1 = ChildDouble(profile, "vn_k1");
  out.dVignetteParam2 = ChildDouble(profile, "vn_k2");
  out.dVignetteParam3 = ChildDouble(profile, "vn_k3");
  out.dVignetteMeanError = ChildDouble(profile, "vn_merr");
}

// The texts of the `childName` children of `parent`'s `listName` element,
// lower-cased; empty texts are skipped.
std::vector<std::wstring> Aliases(const TiXmlElement* parent, const char* listName, const char* childName) {
  std::vector<std::wstring> aliases;
  const TiXmlElement* list = parent->FirstChildElement(listName);
  if (!list) return aliases;
  for (const TiXmlElement* e = list->FirstChildElement(childName); e; e = e->NextSiblingElement(childName)) {
    // An element without text gives null from GetText, which LensWide turns into an empty string,
    // and the check below drops it.
    const std::wstring alias = LensLower(LensWide(e->GetText()));
    if (!alias.empty()) aliases.push_back(alias);
  }
  return aliases;
}

// The bytes of a regular file, as TinyXML's own loader takes them: a file
// that is empty, cannot be read whole or is not a regular file gives false.
bool ReadWholeFile(const char* szPath, std::string& bytes) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(vxfiles::OpenRegularStream(szPath), &fclose);
  struct stat info;
  // fstat asks the open stream rather than the path, so type and size describe the very file that
  // is read below, even if the path is replaced meanwhile.
  if (!file || fstat(fileno(file.get()), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) return false;
  try {
    bytes.resize(static_cast<size_t>(info.st_size));
  } catch (const std::bad_alloc&) {
    return false;
  }
  // A file that shrank after fstat gives a short read and so false, never a buffer with a tail of
  // zeros.
  return fread(&bytes[0], 1, bytes.size(), file.get()) == bytes.size();
}

}  // namespace

double LensXmlDouble(const char* szText) {
  const auto [begin, end] = Trimmed(szText);
  double value = 0;
  // Parsing does not depend on the locale and stops at the first character that does not fit:
  // "2.8mm" gives 2.8, and "2,8" gives 2. A value out of range gives 0.
  if (!begin || std::from_chars(begin, end, value).ec != std::errc()) return 0;
  return value;
}

int LensXmlInt(const char* szText) {
  const auto [begin, end] = Trimmed(szText);
  int value = 0;
  // A fraction is cut, not rounded: "12.7" stops at the point and gives 12. A number too large for
  // int gives 0, not the nearest limit.
  if (!begin || std::from_chars(begin, end, value).ec != std::errc()) return 0;
  return value;
}

std::wstring LensWide(const char* szText) {
  std::wstring wide;
  if (szText) VxUtf8ToWide(szText, strlen(szText), wide);
  return wide;
}

std::wstring LensLower(const std::wstring& text) {
  std::wstring lower(text);
  for (wchar_t& c : lower) c = static_cast<wchar_t>(towlower(static_cast<wint_t>(c)));
  return lower;
}

HRESULT CXMLWrapper::LoadFile(const wchar_t* wzPath) {
  if (!wzPath) return E_POINTER;
  MacUtil::Utf8 path(wzPath);
  if (!path.m_pszPath) return E_FAIL;
  // Cleared before the read, so a file that cannot be read leaves an empty document instead of the
  // previous one. The two returns above leave the previous document in place.
  m_doc.Clear();
  // TinyXML keeps a document's file name as its value. The Clear in Parse removes only child
  // nodes, so the name survives it.
  m_doc.SetValue(path.m_pszPath);
  std::string bytes;
  if (!ReadWholeFile(path.m_pszPath, bytes)) return E_FAIL;
  return Parse(bytes.data(), bytes.size());
}

HRESULT CXMLWrapper::Parse(const char* pData, size_t nSize) {
  m_doc.Clear();
  std::string text;
  try {
    text = LensXmlText(pData, nSize);
  } catch (const std::bad_alloc&) {
    return E_FAIL;
  }
  // The document is parsed from the text that was measured.
  const int nesting = LensXmlNesting(text.c_str(), kLensXmlMaxNesting);
  // TinyXML descends into nested elements by recursion, so depth costs stack; the check must come
  // before m_doc.Parse. LensXmlNesting stops counting once it passes the limit, and the document
  // stays empty on this return.
  if (nesting > kLensXmlMaxNesting) {
    DebugMsg("[CXMLWrapper] elements nested deeper than %d: not read", kLensXmlMaxNesting);
    return E_FAIL;
  }
  m_doc.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
  // Empty input is an error too. After a parse error the tree can still hold the nodes read up to
  // that point, so the result must be checked before any query.
  return m_doc.Error() ? E_FAIL : S_OK;
}

HRESULT CXMLWrapper::SaveFile(const wchar_t* wzPath) {
  if (!wzPath) return E_POINTER;
  MacUtil::Utf8 path(wzPath);
  if (!path.m_pszPath) return E_FAIL;
  return m_doc.SaveFile(path.m_pszPath) ? S_OK : E_FAIL;
}

void CXMLWrapper::Clear() { m_doc.Clear(); }

HRESULT CXMLWrapper::QueryLensProfileCount(int& nCount) {
  const TiXmlElement* body = Body(m_doc);
  if (!body) return E_POINTER;
  int count = 0;
  for (const TiXmlElement* p = body->FirstChildElement("profile"); p; p = p->NextSiblingElement("profile")) ++count;
  nCount = count;
  return S_OK;
}

// nCount is the array's capacity on entry and the number of profiles in the document on return.
// With nCount 2 and five profiles, the first two entries are filled and nCount becomes 5. A null
// pProfiles only counts.
HRESULT CXMLWrapper::QueryLensProfile(int& nCount, tagXMLLensProfile* pProfiles) {
  const TiXmlElement* body = Body(m_doc);
  if (!body) return E_POINTER;
  int index = 0;
  for (const TiXmlElement* p = body->FirstChildElement("profile"); p; p = p->NextSiblingElement("profile"), ++index)
    if (pProfiles && index < nCount) ReadLensProfile(p, pProfiles[index]);
  nCount = index;
  return S_OK;
}

HRESULT CXMLWrapper::QueryCameraProfileInfos(tagCameraProfileInfos* pInfos) {
  LENS_INTERFACE_LINES("CXMLWrapper::QueryCameraProfileInfos");
  if (!pInfos) return E_POINTER;
  const TiXmlElement* root = m_doc.RootElement();
  if (!root) {
    Clear();
    return E_INVALIDARG;
  }
  ReadDivisions(root, pInfos->nHueDivisions, pInfos->nSatDivisions, pInfos->nValDivisions);
  if (const TiXmlElement* adjuster = root->FirstChildElement("ValueAdjuster")) {
    int count = 0;
    for (const TiXmlElement* e = adjuster->FirstChildElement("Element"); e; e = e->NextSiblingElement("Element"))
      ++count;
    // This is the number of entries QueryCameraProfile can fill, for sizing its array. Without a
    // ValueAdjuster the field keeps its old value.
    pInfos->nValAdjSize = count;
  }
  return S_OK;
}

HRESULT CXMLWrapper::QueryCameraProfile(tagCameraProfile* pProfile) {
  LENS_INTERFACE_LINES("CXMLWrapper::QueryCameraProfile");
  if (!pProfile) return E_POINTER;
  const TiXmlElement* root = m_doc.RootElement();
  if (!root) {
    Clear();
    return E_INVALIDARG;
  }
  ReadDivisions(root, pProfile->nHueDivisions, pProfile->nSatDivisions, pProfile->nValDivisions);
  const TiXmlElement* adjuster = root->FirstChildElement("ValueAdjuster");
  // The caller sets pValAdjArray and nValAdjSize beforehand. With size 3 and five elements the
  // first three are copied; with size 5 and three elements the last two entries stay untouched,
  // and nValAdjSize is not corrected.
  if (adjuster && pProfile->pValAdjArray) {
    int index = 0;
    for (const TiXmlElement* e = adjuster->FirstChildElement("Element"); e && index < pProfile->nValAdjSize;
         e = e->NextSiblingElement("Element"), ++index) {
      ValueAdjuster& out = pProfile->pValAdjArray[index];
      out.nISO = AttributeInt(e, "ISO");
      out.dExposure = LensXmlDouble(e->Attribute("Exposure"));
      out.nBlacks = AttributeInt(e, "Blacks");
      out.nBrightness = AttributeInt(e, "Brightness");
      out.nContrast = AttributeInt(e, "Contrast");
    }
  }
  return S_OK;
}

HRESULT CXMLWrapper::QueryProfileSupportInfo(ProfileSupportInfo* pInfo) {
  LENS_INTERFACE_LINES("CXMLWrapper::QueryProfileSupportInfo");
  if (!pInfo) return E_POINTER;
  const TiXmlElement* root = m_doc.RootElement();
  if (!root) return E_POINTER;
  // Only direct children of the root are visited, so the Maker elements inside a MakerList are not
  // taken for makers.
  for (const TiXmlElement* maker = root->FirstChildElement("Maker"); maker;
       maker = maker->NextSiblingElement("Maker")) {
    const char* makerName = maker->Attribute("Name");
    // Without a name there is no key to file under, so the maker's models are skipped with it.
    if (!makerName) continue;
    const std::wstring name = LensWide(makerName);
    // Maps each lower-cased alias to the name as written: alias "ACME Corp" of maker "Acme" is
    // stored as "acme corp" to "Acme". A lookup must lower-case its text first.
    for (const std::wstring& alias : Aliases(maker, "MakerList", "Maker")) pInfo->makerAliases.emplace(alias, name);
    std::vector<std::wstring> models;
    for (const TiXmlElement* model = maker->FirstChildElement("Model"); model;
         model = model->NextSiblingElement("Model")) {
      const char* modelName = model->Attribute("Name");
      if (!modelName) continue;
      const std::wstring wideModel = LensWide(modelName);
      models.push_back(wideModel);
      // Keyed the other way round from makerAliases: the model's name, case kept, leads to its
      // list of lower-cased aliases.
      pInfo->modelAliases.emplace(wideModel, Aliases(model, "ModelList", "Model"));
      std::vector<std::wstring> modes;
      for (const TiXmlElement* mode = model->FirstChildElement("Mode"); mode; mode = mode->NextSiblingElement("Mode")) {
        const std::wstring text = LensWide(mode->GetText());
        if (!text.empty()) modes.push_back(text);
      }
      pInfo->modelModes.emplace(wideModel, std::move(modes));
    }
    // Comes after the model loop because it moves the finished list away. A named maker without
    // models is filed with an empty list.
    pInfo->makerModels.emplace(name, std::move(models));
  }
  return S_OK;
}
