// Binary property lists and keyed archives: round trips and the checked
// reader's refusals.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/KeyedArchiver.h"

namespace {

using vxsys::PlistValue;

TEST(KeyedArchiveTest, RoundTrip) {
  vxsys::KeyedArchiver archiver;
  const uint64_t text = archiver.Add(PlistValue::MakeString(u"H\u00e9llo"));
  const uint8_t bytes[20] = {1, 2, 3};
  const uint64_t data = archiver.Add(PlistValue::MakeData(bytes, sizeof bytes));
  const uint64_t list = archiver.AddArray({text, data});
  const uint64_t root = archiver.Reserve();
  archiver.Set(root, archiver.Object({"Thing", "NSObject"}, {{"list", PlistValue::MakeUid(list)},
                                                              {"n", PlistValue::MakeReal(2.5)}}));
  const std::vector<uint8_t> out = archiver.Finish(root);
  std::string error;
  auto reader = vxsys::KeyedUnarchiver::Open(out.data(), out.size(), &error);
  ASSERT_TRUE(reader) << error;
  const PlistValue* r = reader->Root();
  ASSERT_TRUE(r);
  EXPECT_EQ((std::vector<std::string>{"Thing", "NSObject"}), reader->ClassesOf(r));
  EXPECT_EQ(2.5, r->Find("n")->real);
  std::vector<const PlistValue*> members;
  ASSERT_TRUE(reader->ArrayMembers(reader->Resolve(r->Find("list")), members));
  ASSERT_EQ(2u, members.size());
  EXPECT_EQ(u"H\u00e9llo", members[0]->string);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 20), members[1]->data);
}

TEST(KeyedArchiveTest, RefusesDamagedData) {
  vxsys::KeyedArchiver archiver;
  const std::vector<uint8_t> good = archiver.Finish(archiver.Add(PlistValue::MakeInteger(7)));
  ASSERT_TRUE(vxsys::KeyedUnarchiver::Open(good.data(), good.size()));
  // Every shorter prefix is refused.
  for (size_t n = 0; n < good.size(); ++n) EXPECT_FALSE(vxsys::KeyedUnarchiver::Open(good.data(), n)) << n;
  // An array holding itself: a cycle.
  const uint8_t cycle[] = {'b', 'p', 'l', 'i', 's', 't', '0', '0', 0xA1, 0x00,
                           // offset table
                           8,
                           // trailer
                           0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                           0, 10};
  std::string error;
  EXPECT_FALSE(vxsys::ReadBinaryPlist(cycle, sizeof cycle, &error));
  EXPECT_EQ("reference cycle", error);
  // A reference past the objects.
  uint8_t outside[sizeof cycle];
  std::memcpy(outside, cycle, sizeof cycle);
  outside[9] = 5;
  EXPECT_FALSE(vxsys::ReadBinaryPlist(outside, sizeof outside));
  // A length past the objects' area.
  uint8_t longData[sizeof cycle];
  std::memcpy(longData, cycle, sizeof cycle);
  longData[8] = 0x4E;
  EXPECT_FALSE(vxsys::ReadBinaryPlist(longData, sizeof longData));
  EXPECT_FALSE(vxsys::ReadBinaryPlist(nullptr, 0));
}

// Strings read as the bytes say, unless the caller asks for well-formed text:
// then an ASCII string with a byte above 127 or a lone UTF-16 surrogate is
// refused.
TEST(KeyedArchiveTest, WellFormedStringsOption) {
  struct Case {
    std::vector<uint8_t> object;
    bool wellFormed;
  };
  const Case cases[] = {
      {{0x52, 'h', 'i'}, true},
      {{0x51, 0xC3}, false},                                   // ASCII byte above 127
      {{0x62, 0xD8, 0x3D, 0xDE, 0x00}, true},                  // a surrogate pair
      {{0x62, 0xD8, 0x00, 0x00, 0xE9}, false},                 // a lone high surrogate
      {{0x61, 0xDC, 0x00}, false},                             // a lone low surrogate
      {{0x61, 0xD8, 0x00}, false},                             // a high surrogate at the end
  };
  vxsys::PlistReadOptions strict;
  strict.wellFormedStrings = true;
  for (const Case& c : cases) {
    std::vector<uint8_t> data = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    data.insert(data.end(), c.object.begin(), c.object.end());
    const uint8_t table = static_cast<uint8_t>(data.size());
    data.push_back(8);
    const uint8_t trailer[32] = {0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1,
                                 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, table};
    data.insert(data.end(), trailer, trailer + 32);
    const vxsys::PlistRef loose = vxsys::ReadBinaryPlist(data.data(), data.size());
    ASSERT_TRUE(loose) << int(c.object[1]);
    EXPECT_EQ(PlistValue::Kind::String, loose->kind);
    std::string error;
    EXPECT_EQ(c.wellFormed, vxsys::ReadBinaryPlist(data.data(), data.size(), &error, strict) != nullptr)
        << int(c.object[1]);
    if (!c.wellFormed) {
      EXPECT_EQ("malformed string", error);
    }
  }
}

}  // namespace
