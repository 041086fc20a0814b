// The model encoding: bytes written, values read back, the array reader and
// the source text made from a model file.
#include <gtest/gtest.h>
#include <dirent.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "TestHarness.h"
#include "engutil/files/BinaryFileShare.h"

namespace {

using namespace engutil;

std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

int OpenDescriptors() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir)) ++count;
    closedir(dir);
  }
  return count;
}

class BinaryFiles : public testing::Test {
 protected:
  std::string Path(const char* name) const { return m_dir / name; }
  vxtest::TempDir m_dir;
};

TEST_F(BinaryFiles, Float12PairsPackIntoThreeBytes) {
  BinaryFileWriter writer;
  ASSERT_TRUE(writer.OpenFile(Path("pair").c_str()));
  EXPECT_TRUE(writer.WriteFloat12(0x123));
  EXPECT_TRUE(writer.WriteFloat12(0x456));
  writer.FlushFloat12();  // nothing pending: writes nothing
  writer.CloseFile();
  ASSERT_TRUE(writer.OpenFile(Path("odd").c_str()));
  EXPECT_TRUE(writer.WriteFloat12(0xABC));
  writer.FlushFloat12();
  writer.CloseFile();
  EXPECT_EQ(vxtest::ReadFile(Path("pair")), Bytes({0x56, 0x34, 0x12}));
  EXPECT_EQ(vxtest::ReadFile(Path("odd")), Bytes({0x00, 0xC0, 0xAB}));

  BinaryFileReader reader;
  ASSERT_TRUE(reader.OpenFile(Path("pair").c_str()));
  EXPECT_EQ(reader.ReadFloat12(), 0x123);
  EXPECT_EQ(reader.ReadFloat12(), 0x456);
  ASSERT_TRUE(reader.OpenFile(Path("odd").c_str()));
  EXPECT_EQ(reader.ReadFloat12(), 0xABC);
  EXPECT_EQ(reader.ReadFloat12(), 0);
}

TEST_F(BinaryFiles, ValuesAreLittleEndianAndEndInZeros) {
  BinaryFileWriter writer;
  ASSERT_TRUE(writer.OpenFile(Path("values").c_str()));
  EXPECT_TRUE(writer.WriteInt(-2));
  EXPECT_TRUE(writer.WriteFloat(1.5f));
  EXPECT_TRUE(writer.WriteHalf(0x3C00));
  const unsigned char raw[] = {0xFE, 0xFF, 0x07};
  EXPECT_TRUE(writer.WriteBytes(raw, 3));
  EXPECT_FALSE(writer.WriteBytes(nullptr, 3));
  writer.CloseFile();
  EXPECT_EQ(vxtest::ReadFile(Path("values")),
            Bytes({0xFE, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0xC0, 0x3F, 0x00, 0x3C, 0xFE, 0xFF, 0x07}));

  BinaryFileReader reader;
  ASSERT_TRUE(reader.OpenFile(Path("values").c_str()));
  EXPECT_EQ(reader.ReadInt(), -2);
  EXPECT_EQ(reader.ReadFloat(), 1.5f);
  EXPECT_EQ(reader.ReadHalf(), 0x3C00);
  EXPECT_EQ(reader.ReadShort(), -2);
  // One byte is left: the value reads with its missing bytes as zeros.
  EXPECT_EQ(reader.ReadInt(), 7);
  EXPECT_EQ(reader.ReadInt(), 0);
  EXPECT_EQ(reader.ReadFloat12(), 0);
}

TEST_F(BinaryFiles, WithoutAFileReadsGiveZeroAndWritesFail) {
  BinaryFileReader reader;
  unsigned char buffer[4] = {9, 9, 9, 9};
  EXPECT_EQ(reader.ReadInt(), 0);
  EXPECT_EQ(reader.ReadShort(), 0);
  EXPECT_EQ(reader.ReadFloat(), 0.0f);
  EXPECT_EQ(reader.ReadHalf(), 0);
  EXPECT_EQ(reader.ReadFloat12(), 0);
  EXPECT_EQ(reader.ReadBytes(buffer, 4), nullptr);
  EXPECT_FALSE(reader.OpenFile(Path("missing").c_str()));

  BinaryFileWriter writer;
  EXPECT_FALSE(writer.WriteInt(1));
  EXPECT_FALSE(writer.WriteFloat(1));
  EXPECT_FALSE(writer.WriteHalf(1));
  EXPECT_FALSE(writer.WriteFloat12(1));
  EXPECT_FALSE(writer.WriteBytes(buffer, 4));
  EXPECT_FALSE(writer.OpenFile(Path("no/such/folder").c_str()));
}

TEST_F(BinaryFiles, OpeningAgainClosesTheOldFileFirst) {
  vxtest::WriteFile(Path("a"), Bytes({1, 0, 0, 0}));
  vxtest::WriteFile(Path("b"), Bytes({2, 0, 0, 0}));
  BinaryFileReader reader;
  BinaryFileWriter writer;
  const int before = OpenDescriptors();
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(reader.OpenFile(Path(i % 2 ? "a" : "b").c_str()));
    ASSERT_TRUE(writer.OpenFile(Path("out").c_str()));
  }
  EXPECT_EQ(OpenDescriptors(), before + 2);
  EXPECT_EQ(reader.ReadInt(), 1);

  // A first float12 held back for the old file does not leak into the new one.
  EXPECT_TRUE(writer.WriteFloat12(0x111));
  ASSERT_TRUE(writer.OpenFile(Path("out2").c_str()));
  EXPECT_TRUE(writer.WriteFloat12(0x002));
  writer.FlushFloat12();
  writer.CloseFile();
  EXPECT_EQ(vxtest::ReadFile(Path("out2")), Bytes({0x00, 0x20, 0x00}));
  reader.CloseFile();
  EXPECT_EQ(OpenDescriptors(), before);
}

// On a full disk (/dev/full takes no byte) a write held in the stream's
// buffer still answers true; the close must not. Larger writes fail at
// once. A good file, or none, closes true.
TEST_F(BinaryFiles, CloseReportsWritesTheDiskRefused) {
  const std::vector<unsigned char> big(size_t(1) << 16, 0x5A);
  struct Case {
    const char* name;
    bool full;
    void (*write)(BinaryFileWriter&, const std::vector<unsigned char>&);  // checks its own answers
    bool closeAnswer;
  };
  const Case cases[] = {
      {"int", true, [](BinaryFileWriter& w, const std::vector<unsigned char>&) { EXPECT_TRUE(w.WriteInt(7)); }, false},
      {"pending float12", true,
       [](BinaryFileWriter& w, const std::vector<unsigned char>&) {
         EXPECT_TRUE(w.WriteFloat12(0x123));
         w.FlushFloat12();
       },
       false},
      {"64 KiB", true,
       [](BinaryFileWriter& w, const std::vector<unsigned char>& bytes) {
         EXPECT_FALSE(w.WriteBytes(bytes.data(), int32_t(bytes.size())));
         EXPECT_FALSE(w.WriteInt(7));  // and every write after it
       },
       false},
      {"good file", false,
       [](BinaryFileWriter& w, const std::vector<unsigned char>& bytes) {
         EXPECT_TRUE(w.WriteBytes(bytes.data(), int32_t(bytes.size())));
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BinaryFileWriter writer;
    ASSERT_TRUE(writer.OpenFile(c.full ? "/dev/full" : Path("good").c_str()));
    c.write(writer, big);
    EXPECT_EQ(writer.CloseFile(), c.closeAnswer);
    EXPECT_TRUE(writer.CloseFile());  // nothing open any more
  }
  EXPECT_EQ(vxtest::ReadFile(Path("good")).size(), big.size());
}

TEST(BinaryArray, ReadsOnlyWhileOpenAndInsideItsLength) {
  // A heap block of exactly the array's size, so that a read past it shows.
  const std::vector<unsigned char> bytes = {0xFE, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0xC0, 0x3F, 0x00, 0x3C, 0x05};
  BinaryArrayReader reader;
  EXPECT_EQ(reader.ReadInt(), 0);
  EXPECT_EQ(reader.ReadFloat(), 0.0f);
  EXPECT_EQ(reader.ReadHalf(), 0);
  EXPECT_FALSE(reader.OpenArray(nullptr));
  EXPECT_FALSE(reader.OpenArray(bytes.data(), -1));

  // Unbounded, as for arrays built into an engine: nothing read before the
  // opening moved the position.
  ASSERT_TRUE(reader.OpenArray(bytes.data()));
  EXPECT_EQ(reader.ReadInt(), -2);
  EXPECT_EQ(reader.ReadFloat(), 1.5f);
  reader.CloseArray();
  EXPECT_EQ(reader.ReadInt(), 0);

  ASSERT_TRUE(reader.OpenArray(bytes.data(), static_cast<int32_t>(bytes.size())));
  EXPECT_EQ(reader.ReadInt(), -2);
  EXPECT_EQ(reader.ReadFloat(), 1.5f);
  EXPECT_EQ(reader.ReadHalf(), 0x3C00);
  EXPECT_EQ(reader.ReadInt(), 5);  // the last byte, the rest past the end
  EXPECT_EQ(reader.ReadInt(), 0);
  EXPECT_EQ(reader.ReadHalf(), 0);
}

TEST_F(BinaryFiles, SourceTextOfAModelFile) {
  vxtest::WriteFile(Path("five"), Bytes({0x01, 0x02, 0x0A, 0xFF, 0x00}));
  BinaryFileConverter converter;
  EXPECT_FALSE(converter.DumpArray(Path("empty.h").c_str(), "m"));
  EXPECT_FALSE(converter.Open(nullptr));
  EXPECT_FALSE(converter.Open(Path("missing").c_str()));
  ASSERT_TRUE(converter.Open(Path("five").c_str()));
  EXPECT_FALSE(converter.DumpArray(nullptr, "m"));
  ASSERT_TRUE(converter.DumpArray(Path("five.h").c_str(), "m"));
  EXPECT_EQ(vxtest::ReadFile(Path("five.h")),
            "static const BYTE m[5] =\n"
            "{\n"
            "      1,   2,  10, 255,   0\n"
            "};\n");
  ASSERT_TRUE(converter.DumpArray(Path("unnamed.h").c_str(), nullptr));
  EXPECT_EQ(vxtest::ReadFile(Path("unnamed.h")).substr(0, 30), "static const BYTE array_name[5");
  // Text that could not be written whole is not reported as written.
  EXPECT_FALSE(converter.DumpArray("/dev/full", "m"));
  converter.Close();
  EXPECT_FALSE(converter.DumpArray(Path("closed.h").c_str(), "m"));
}

TEST_F(BinaryFiles, SourceTextBreaksLinesAfter256Bytes) {
  std::string data;
  for (int i = 0; i < 300; ++i) data.push_back(static_cast<char>(i % 251));
  vxtest::WriteFile(Path("long"), data);
  BinaryFileConverter converter;
  ASSERT_TRUE(converter.Open(Path("long").c_str()));
  ASSERT_TRUE(converter.DumpArray(Path("long.h").c_str(), "model"));

  std::istringstream text(vxtest::ReadFile(Path("long.h")));
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "static const BYTE model[300] =");
  EXPECT_EQ(lines[1], "{");
  EXPECT_EQ(lines[4], "};");
  // Every value takes 3 characters and all but the array's last a ", ".
  EXPECT_EQ(lines[2].size(), 4 + 256 * 5u);
  EXPECT_EQ(lines[2].substr(lines[2].size() - 5), "  4, ");
  EXPECT_EQ(lines[3].size(), 4 + 44 * 5u - 2);
  EXPECT_EQ(lines[3].substr(0, 12), "      5,   6");
  EXPECT_EQ(lines[3].substr(lines[3].size() - 8), " 47,  48");
}

}  // namespace
