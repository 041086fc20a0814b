// Keyed archives of one root object in binary property-list form
// ("bplist00"): the root's class chain ("$classes", most derived first, and
// "$classname") and its string values under their keys, in order.
//
// The unarchiver reads data from outside: every size, offset and reference
// is checked against the data, strings must be well formed (ASCII strings
// ASCII, UTF-16 strings without lone surrogates), and anything else is a
// refusal, never a partial object. Written over the general archiver and
// its checked reader ("platform/KeyedArchiver.h").
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vxarchive {

struct ArchivedObject {
  std::vector<std::string> classes;  // e.g. {"QEL_CustomData", "NSObject"}
  // (key, UTF-8 value) in encoding order.
  std::vector<std::pair<std::string, std::string>> strings;

  // The value under `key`, or null.
  const std::string* Find(const std::string& key) const;
};

// Archive of `root`. False when a text is not valid UTF-8 or a key is not
// ASCII (keys are written as ASCII strings).
bool ArchiveRootObject(const ArchivedObject& root, std::vector<uint8_t>* pOut);

// The root object of an archive. False for anything that is not a well-formed
// keyed archive of one object with string values.
bool UnarchiveRootObject(const uint8_t* pData, size_t nBytes, ArchivedObject* pOut);

}  // namespace vxarchive
