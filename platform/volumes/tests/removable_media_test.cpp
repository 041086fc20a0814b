// The removable-media stand-in over a fixture mount table.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/RemovableMedia.h"

namespace {

// The reader is a plain function pointer and can capture nothing, so the table reaches it through
// this global.
std::string g_table;
bool FixtureTable(std::string* text) {
  *text = g_table;
  return true;
}
bool NoTable(std::string*) { return false; }
// Device 8:16 (and its partition 8:17) is the removable one.
bool FixtureRemovable(unsigned major, unsigned minor) { return major == 8 && (minor == 16 || minor == 17); }

// Swaps both readers for fixtures around each test and puts the previous ones back. The temporary
// folder is real because the writable answer depends on access() to the actual path, not on the
// table alone.
class RemovableMedia : public ::testing::Test {
 protected:
  void SetUp() override {
    // An array rather than a string literal, because mkdtemp writes the chosen name over the X's.
    char folder[] = "/tmp/vxvolumesXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    m_dir = folder;
    m_previousTable = vxvolumes::SetMountTableReader(&FixtureTable);
    m_previousRemovable = vxvolumes::SetRemovableDeviceReader(&FixtureRemovable);
  }
  void TearDown() override {
    vxvolumes::SetMountTableReader(m_previousTable);
    vxvolumes::SetRemovableDeviceReader(m_previousRemovable);
    std::system(("rm -rf '" + m_dir + "'").c_str());
  }
  std::string Line(int id, const char* numbers, const std::string& point, const char* options, const char* type,
                   const char* source, const char* optional = "shared:1") {
    // An empty optional leaves two blanks in a row, which the parser skips, giving a line with no
    // optional fields. The closing "rw" stands after the source and is not read as a mount option.
    return std::to_string(id) + " 1 " + numbers + " / " + point + " " + options + " " + optional + " - " + type +
           " " + source + " rw\n";
  }

  std::string m_dir;
  // Null until SetUp has stored a reader; handing null back restores the default.
  vxvolumes::MountTableReader m_previousTable = nullptr;
  vxvolumes::RemovableDeviceReader m_previousRemovable = nullptr;
};

TEST_F(RemovableMedia, ListsRemovableMountsInTableOrder) {
  // The folder must exist, or CARD would not be reported writable.
  mkdir((m_dir + "/CARD").c_str(), 0755);
  // Each line takes another path through the rule: 8:1 is refused by the fixture reader, 8:17 is
  // accepted by it, 0:45 and 0:46 count by their folder alone, the garbage line fails to parse,
  // and /proc has major 0 outside the media folders.
  g_table = Line(20, "8:1", "/", "rw,relatime", "ext4", "/dev/sda1") +
            Line(21, "8:17", m_dir + "/CARD", "rw,nosuid", "vfat", "/dev/sdb1", "") +
            Line(22, "0:45", "/media/user/DISC\\040ONE", "ro", "udf", "/dev/sr0") +
            Line(23, "0:46", "/run/media/u/X", "rw", "exfat", "/dev/sdc1") + "garbage line\n" +
            Line(24, "0:47", "/proc", "rw", "proc", "proc");
  const std::vector<std::string> expected = {m_dir + "/CARD", "/media/user/DISC ONE", "/run/media/u/X"};
  EXPECT_EQ(vxvolumes::MountedRemovableMedia(), expected);

  // Each flag starts opposite to the expected answer, so one that is never written fails the test.
  bool removable = false, writable = false, unmountable = true;
  std::string description, type;
  ASSERT_TRUE(vxvolumes::GetFileSystemInfo(m_dir + "/CARD", &removable, &writable, &unmountable, &description, &type));
  EXPECT_TRUE(removable);
  EXPECT_TRUE(writable);
  EXPECT_FALSE(unmountable);
  EXPECT_EQ(description, "/dev/sdb1");
  EXPECT_EQ(type, "vfat");

  // Read-only optical disc; a mount point that does not exist is not writable.
  ASSERT_TRUE(vxvolumes::GetFileSystemInfo("/media/user/DISC ONE", &removable, &writable, &unmountable, nullptr,
                                           &type));
  EXPECT_TRUE(removable);
  EXPECT_FALSE(writable);
  EXPECT_TRUE(unmountable);
  EXPECT_EQ(type, "udf");
  // Null outputs are skipped, so a caller can ask for one answer alone.
  ASSERT_TRUE(vxvolumes::GetFileSystemInfo("/run/media/u/X", nullptr, &writable, nullptr, nullptr, nullptr));
  EXPECT_FALSE(writable);

  // The folder that holds a mount point is not itself one, and no enclosing mount is looked up in
  // its place.
  EXPECT_FALSE(vxvolumes::GetFileSystemInfo(m_dir, &removable, &writable, &unmountable, &description, &type));
}

TEST_F(RemovableMedia, NothingWithoutATable) {
  // Replaces the fixture reader for this test only; TearDown still restores the one saved in
  // SetUp.
  vxvolumes::SetMountTableReader(&NoTable);
  EXPECT_TRUE(vxvolumes::MountedRemovableMedia().empty());
  EXPECT_FALSE(vxvolumes::GetFileSystemInfo("/", nullptr, nullptr, nullptr, nullptr, nullptr));
  // The machine's own table reads (whatever it holds).
  vxvolumes::SetMountTableReader(nullptr);
  std::string text;
  EXPECT_TRUE(vxvolumes::DefaultMountTableReader(&text));
  // Every mountinfo line has this separator before the file-system type, so it is there on any
  // machine.
  EXPECT_NE(text.find(" - "), std::string::npos);
}

TEST(RemovableMediaNames, DisplayName) {
  EXPECT_EQ(vxvolumes::DisplayName("/media/u/CARD"), "CARD");
  EXPECT_EQ(vxvolumes::DisplayName("/media/u/CARD/"), "CARD");
  EXPECT_EQ(vxvolumes::DisplayName("/"), "/");
}

}  // namespace
