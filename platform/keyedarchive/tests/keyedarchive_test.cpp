#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/KeyedArchive.h"

namespace {

using vxarchive::ArchivedObject;

ArchivedObject Record(const std::string& type, const std::string& content) {
  ArchivedObject o;
  o.classes = {"QEL_CustomData", "NSObject"};
  o.strings = {{"type", type}, {"content", content}};
  return o;
}

TEST(KeyedArchive, RoundTripsStringsAndClassChain) {
  for (const std::string& content : {std::string("{\"a\":1}"), std::string("h\xC3\xA9llo \xF0\x9F\x98\x80"),
                                     std::string(), std::string(300, 'x')}) {
    std::vector<uint8_t> data;
    ASSERT_TRUE(vxarchive::ArchiveRootObject(Record("QEL_LayerData", content), &data));
    ASSERT_EQ(std::memcmp(data.data(), "bplist00", 8), 0);
    ArchivedObject back;
    ASSERT_TRUE(vxarchive::UnarchiveRootObject(data.data(), data.size(), &back));
    EXPECT_EQ(back.classes, (std::vector<std::string>{"QEL_CustomData", "NSObject"}));
    ASSERT_EQ(back.strings.size(), 2u);
    EXPECT_EQ(back.strings[0].first, "type");
    EXPECT_EQ(*back.Find("type"), "QEL_LayerData");
    EXPECT_EQ(*back.Find("content"), content);
    EXPECT_EQ(back.Find("other"), nullptr);
  }
  std::vector<uint8_t> data;
  EXPECT_FALSE(vxarchive::ArchiveRootObject(Record("t", "\xFF\xFE"), &data));  // not UTF-8
}

TEST(KeyedArchive, RefusesDamagedArchivesWithoutReadingOutside) {
  std::vector<uint8_t> good;
  ASSERT_TRUE(vxarchive::ArchiveRootObject(Record("QEL_LayerData", "h\xC3\xA9"), &good));
  ArchivedObject out;
  // Every truncation and every single-byte change either refuses or reads
  // a well-formed object; none reads outside the data (the sanitizer pass).
  for (size_t n = 0; n < good.size(); ++n) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + n);
    EXPECT_FALSE(vxarchive::UnarchiveRootObject(cut.data(), cut.size(), &out)) << n;
  }
  for (size_t i = 0; i < good.size(); ++i) {
    for (uint8_t v : {0x00, 0x0F, 0x7F, 0x80, 0xFF}) {
      std::vector<uint8_t> bad = good;
      bad[i] = v;
      vxarchive::UnarchiveRootObject(bad.data(), bad.size(), &out);
    }
  }
  // The offset table placed beyond the data.
  std::vector<uint8_t> far = good;
  far[far.size() - 1] = 0xF0;
  far[far.size() - 2] = 0xFF;
  EXPECT_FALSE(vxarchive::UnarchiveRootObject(far.data(), far.size(), &out));
  // An ASCII string with a byte above 127 (the "h" of the type's first letter).
  std::vector<uint8_t> high = good;
  for (size_t i = 8; i + 13 < high.size(); ++i) {
    if (std::memcmp(&high[i], "QEL_LayerData", 13) == 0) high[i] = 0xC3;
  }
  EXPECT_FALSE(vxarchive::UnarchiveRootObject(high.data(), high.size(), &out));
  // A lone high surrogate in the UTF-16 content ("hé" is stored as UTF-16).
  std::vector<uint8_t> lone = good;
  for (size_t i = 8; i + 4 < lone.size(); ++i) {
    if (lone[i] == 0x62 && lone[i + 1] == 0x00 && lone[i + 2] == 0x68) {
      lone[i + 1] = 0xD8;
      lone[i + 2] = 0x00;
    }
  }
  EXPECT_FALSE(vxarchive::UnarchiveRootObject(lone.data(), lone.size(), &out));
}

// Class names are text like the values; keys are written as ASCII strings,
// so a key with other characters is refused rather than written changed.
TEST(KeyedArchive, ClassNamesAsTextKeysAscii) {
  ArchivedObject o = Record("t", "c");
  o.classes = {"Caf\xC3\xA9", "NSObject"};
  std::vector<uint8_t> data;
  ASSERT_TRUE(vxarchive::ArchiveRootObject(o, &data));
  ArchivedObject back;
  ASSERT_TRUE(vxarchive::UnarchiveRootObject(data.data(), data.size(), &back));
  EXPECT_EQ(back.classes, o.classes);
  o.strings.emplace_back("k\xC3\xA9", "v");
  EXPECT_FALSE(vxarchive::ArchiveRootObject(o, &data));
}

}  // namespace

namespace {

// The archive in the standard binary property-list form: the system's own
// reader (Python's plistlib) sees the keyed-archive structure.
TEST(KeyedArchive, StandardPropertyListForm) {
  std::vector<uint8_t> data;
  ASSERT_TRUE(vxarchive::ArchiveRootObject(Record("QEL_LayerData", "h\xC3\xA9 \xF0\x9F\x98\x80"), &data));
  const std::string path = testing::TempDir() + "archive.bplist";
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  std::fwrite(data.data(), 1, data.size(), f);
  std::fclose(f);
  const std::string command =
      "/usr/bin/python3 -c \"import plistlib,sys; p=plistlib.load(open(sys.argv[1],'rb')); o=p['\\$objects']; "
      "r=o[p['\\$top']['root'].data]; assert p['\\$archiver']=='NSKeyedArchiver' and p['\\$version']==100000; "
      "assert o[r['type'].data]=='QEL_LayerData' and o[r['content'].data]=='h\\u00e9 \\U0001F600'; "
      "assert o[r['\\$class'].data]=={'\\$classes':['QEL_CustomData','NSObject'],'\\$classname':'QEL_CustomData'}\" " +
      path;
  EXPECT_EQ(std::system(command.c_str()), 0);
  std::remove(path.c_str());
}

}  // namespace
