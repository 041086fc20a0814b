// libFuzzer target of the lens plug-in's XML reader: any bytes as a lens
// profile file, a support list and a profile description, through the
// reader's parse, every query of the document and the lens selection over
// what it read. The nesting measure is checked against the tree TinyXML
// builds from the same text, which must never be deeper than measured.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ProfileSelection.h"
#include "XMLWrapper.h"
#include "XmlNesting.h"
#include "XmlTreeDepth.h"

namespace {

// Most records a query fills: a file may list more.
constexpr int kMostRecords = 4096;

void QueryLensProfiles(CXMLWrapper& xml) {
  int count = 0;
  if (xml.QueryLensProfileCount(count) != S_OK || count <= 0) return;
  std::vector<tagXMLLensProfile> profiles(static_cast<size_t>(std::min(count, kMostRecords)));
  int filled = static_cast<int>(profiles.size());
  if (xml.QueryLensProfile(filled, profiles.data()) != S_OK) return;
  tagXMLLensProfileQueryParam query;
  query.dFocalLength = 35, query.dFNumber = 4, query.dFocusDistance = 1;
  tagXMLLensProfile first, second;
  lens::m_fnGetLensProfiles(query.dFocalLength, query.dFNumber, query.dFocusDistance,
                            static_cast<int>(profiles.size()), profiles.data(), first, second);
  lens::m_fnCalcWeightings(query, first, second);
}

void QueryCameraProfile(CXMLWrapper& xml) {
  tagCameraProfileInfos infos;
  if (xml.QueryCameraProfileInfos(&infos) != S_OK) return;
  // The description's own sizes, as far as a small table goes.
  const int64_t cells = CameraProfileCellCount(infos.nHueDivisions, infos.nSatDivisions, infos.nValDivisions);
  const bool small = cells >= 0 && cells <= kMostRecords;
  tagCameraProfile profile(small ? infos.nHueDivisions : 0, small ? infos.nSatDivisions : 0,
                           small ? infos.nValDivisions : 0, std::min(infos.nValAdjSize, kMostRecords));
  xml.QueryCameraProfile(&profile);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  const std::string text = LensXmlText(bytes, size);
  const int nesting = LensXmlNesting(text.c_str(), kLensXmlMaxNesting);
  if (nesting <= kLensXmlMaxNesting) {
    TiXmlDocument doc;
    doc.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
    if (lenstest::XmlTreeDepth(doc) > nesting) __builtin_trap();  // the measure fell short
  }

  // Each reader on a document of its own, as the plug-in clears it between
  // reads; a document that did not parse whole is read all the same.
  CXMLWrapper xml;
  xml.Parse(bytes, size);
  QueryLensProfiles(xml);
  xml.Parse(bytes, size);
  QueryCameraProfile(xml);
  xml.Parse(bytes, size);
  ProfileSupportInfo support;
  xml.QueryProfileSupportInfo(&support);
  xml.Clear();
  return 0;
}
