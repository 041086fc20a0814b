// The face blob's 16-bit fields and the name list's byte blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "face/features/FaceBlob.h"

using namespace face;

namespace blob_test {

// Copies the texts out in list order, checking on the way that each stored length equals the
// distance to the text's zero byte.
std::vector<std::string> Names(const CFaceNameList& list) {
  std::vector<std::string> names;
  for (int i = 0; i < list.Count(); ++i) {
    EXPECT_EQ(size_t(list.Name(i).length), std::strlen(list.Name(i).text));
    names.emplace_back(list.Name(i).text);
  }
  return names;
}

// The block only points into `bytes`, so the vector must outlive every use of it. A `size` below
// the vector's own presents a cut-off block.
BLOB Block(const std::vector<uint8_t>& bytes, int size = -1) {
  BLOB b;
  b.cbSize = size < 0 ? int32_t(bytes.size()) : size;  // -1: the whole vector
  b.pBlobData = bytes.data();
  return b;
}

// The length leaves out the closing zero byte, while the array has room for it.
SV_String Str(const char* text) {
  SV_String s;
  s.length = int32_t(std::strlen(text));
  s.text = new char[std::strlen(text) + 1];
  std::strcpy(s.text, text);
  return s;
}

// "Ann" and "Bo" as written: text, zero, filler of length + 1.
const std::vector<uint8_t> kAnnBo = {'A', 'n', 'n', 0, 0, 0, 0, 0, 'B', 'o', 0, 0, 0, 0};

TEST(FaceNameList, BlocksWrittenAndRead) {
  CFaceNameList list(Block(kAnnBo));
  EXPECT_EQ(Names(list), (std::vector<std::string>{"Ann", "Bo"}));
  // Each name takes 2 * length + 2 bytes: 8 for "Ann" and 6 for "Bo".
  ASSERT_EQ(list.GetBlobSize(), 14);
  // Filled with a value other than zero, so the comparison also proves that `ToBlob` writes the
  // filler itself.
  std::vector<uint8_t> out(14, 0xAA);
  list.ToBlob(out.data());
  EXPECT_EQ(out, kAnnBo);
  list.ToBlob(nullptr);
  // Ending inside the last filler still gives both names; a second load
  // appends.
  CFaceNameList cut(Block(kAnnBo, 13));
  EXPECT_EQ(Names(cut), (std::vector<std::string>{"Ann", "Bo"}));
  cut.Load(Block(kAnnBo));
  EXPECT_EQ(cut.Count(), 4);
  // An empty name is two bytes.
  const std::vector<uint8_t> empty = {0, 0};
  CFaceNameList one(Block(empty));
  EXPECT_EQ(Names(one), std::vector<std::string>{""});
  EXPECT_EQ(one.GetBlobSize(), 2);
  // The pointer is valid here, so the size alone has to make the list empty.
  for (int32_t size : {0, -3}) {
    BLOB none;
    none.cbSize = size;
    none.pBlobData = empty.data();
    EXPECT_EQ(CFaceNameList(none).Count(), 0) << size;
  }
  EXPECT_EQ(CFaceNameList().GetBlobSize(), 0);
}

TEST(FaceNameList, BrokenBlocksStopInside) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::vector<std::string> names;
  };
  // In the last case the zero byte lies inside the block, yet seven letters would need 2 * 7 + 2 =
  // 16 bytes of the 10, and the name is refused.
  const Case cases[] = {
      {"no zero byte", std::vector<uint8_t>(10, 'x'), {}},
      {"no zero byte after a name", {'A', 'n', 'n', 0, 0, 0, 0, 0, 'x', 'x'}, {"Ann"}},
      {"text longer than half the block", {'A', 'B', 'C', 'D', 'E', 'F', 'G', 0, 0, 0}, {}},
  };
  for (const Case& c : cases) {
    // Exactly as large as the block, so that a read past it is seen.
    std::vector<uint8_t> bytes = c.bytes;
    CFaceNameList list(Block(bytes));
    EXPECT_EQ(Names(list), c.names) << c.what;
  }
  int consumed = -1;
  const std::vector<uint8_t> text = {'a', 'b', 0};
  SV_String s = CFaceNameList::ParseString(text.data(), consumed, 3);
  // The count includes the filler, 2 * 2 + 2, even though only 3 bytes were offered, so it can
  // exceed the size passed in.
  EXPECT_EQ(consumed, 6);
  EXPECT_STREQ(s.text, "ab");
  // With a limit of 2 the zero byte at index 2 is out of reach; zero consumed marks the failure.
  s = CFaceNameList::ParseString(text.data(), consumed, 2);
  EXPECT_EQ(consumed, 0);
}

TEST(FaceNameList, SetAndRemoveByIndex) {
  const std::vector<uint8_t> abc = {'a', 0, 0, 0, 'b', 0, 0, 0, 'c', 0, 0, 0};
  CFaceNameList list(Block(abc));
  EXPECT_FALSE(list.SetName(Str("z"), 3));
  EXPECT_FALSE(list.SetName(Str("z"), -1));
  // Keeps the address, not the text: setting an equal name must leave the stored buffer in place.
  const char* before = list.Name(1).text;
  EXPECT_TRUE(list.SetName(Str("b"), 1));
  EXPECT_EQ(list.Name(1).text, before);  // unchanged
  EXPECT_TRUE(list.SetName(Str("Bertha"), 1));
  EXPECT_EQ(list.Name(1).length, 6);
  EXPECT_EQ(list.GetBlobSize(), 4 + 14 + 4);
  EXPECT_FALSE(list.RemoveName(3));
  EXPECT_TRUE(list.RemoveName(0));
  EXPECT_EQ(Names(list), (std::vector<std::string>{"Bertha", "c"}));
}

TEST(FaceBlob, SixteenBitFields) {
  FR_Face face;
  face.x = 70000;
  face.y = 5;
  face.width = 20;
  face.height = 30;
  face.pose = 1;
  face.neighbor = 12;
  face.importance = 0;
  face.rx = 1;
  face.rwidth = 2;
  CFaceBlob blob;
  blob.SetFace(face);
  // Edges keep their low 16 bits: 70000 - 65536 = 4464, and the right edge 70020 becomes 4484.
  // Their difference still gives the width of 20.
  EXPECT_EQ(blob.m_left, 4464);
  EXPECT_EQ(blob.m_right, 4484);
  EXPECT_EQ(blob.m_neighbor, 12);
  EXPECT_EQ(blob.m_rleft, 0);  // not a rotated pose
  EXPECT_EQ(blob.m_reserved, 0);
  FR_Face back;
  // Marker values: for pose 1, `GetFace` must leave the caller's turned rectangle untouched.
  back.rx = 77;
  back.ry = 78;
  back.rwidth = 79;
  back.rheight = 80;
  blob.GetFace(back);
  EXPECT_EQ(back.x, 4464);
  EXPECT_EQ(back.width, 20);
  EXPECT_EQ(back.height, 30);
  EXPECT_EQ(back.pose, 1);
  EXPECT_EQ(back.importance, 0);
  EXPECT_EQ(back.rx, 77);
  EXPECT_EQ(back.rheight, 80);

  face.x = 10;
  face.pose = 3;
  face.rx = 4;
  face.ry = 6;
  face.rwidth = 8;
  face.rheight = 9;
  blob.SetFace(face);
  FR_Face rotated;
  blob.GetFace(rotated);
  // Compares the whole struct, so with pose 3 and values that fit 16 bits every field has to
  // survive the round trip, the turned rectangle included.
  EXPECT_EQ(std::memcmp(&rotated, &face, sizeof(FR_Face)), 0);

  RECT rect{65536 + 3, 4, 50, 60};
  blob.SetRect(rect);
  EXPECT_EQ(blob.m_left, 3);
  EXPECT_EQ(blob.m_bottom, 60);
  // Still the pose from the last `SetFace`; `SetRect` replaces the edges without resetting it.
  EXPECT_EQ(blob.m_pose, 3);
}

}  // namespace blob_test
