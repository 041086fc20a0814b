// The three database kinds as they are created: the stored schema text
// against golden lists, the settings rows, and creation over existing files.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "DbTestUtil.h"
#include "catalogue/CatalogueSchema.h"

using namespace dbtest;

namespace {

// A file that cannot be opened gives an empty string, so a missing golden list shows up as a text
// mismatch in the comparing test and not as a read error.
std::string Golden(const std::string& name) {
  std::ifstream in(std::string(VX_DB_GOLDEN_DIR) + "/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// sqlite_master in creation order, one entry a line, a TAB written as \t.
std::string Master(Plain& plain) {
  std::string out;
  // Indexes that SQLite makes by itself for UNIQUE and PRIMARY KEY constraints have a NULL sql,
  // and coalesce turns it into an empty last field.
  for (const auto& row : plain.Query("SELECT type, name, tbl_name, coalesce(sql, '') FROM sqlite_master ORDER BY rowid")) {
    std::string sql = row[3];
    // The search resumes at the place just replaced, which is enough because the two new
    // characters hold no TAB. With a TAB at position 1 of a three-character text, the result has
    // four characters and the next search starts at 1 again.
    for (size_t p = 0; (p = sql.find('\t', p)) != std::string::npos;) sql.replace(p, 1, "\\t");
    out += row[0] + "|" + row[1] + "|" + row[2] + "|" + sql + "\n";
  }
  return out;
}

}  // namespace

TEST(CatalogueSchema, StoredSchemaOfEachKindMatchesGolden) {
  const struct {
    int kind;
    const char* golden;
  } cases[] = {{VXDB_KIND_PHOTO, "photo_catalogue.txt"},
               {VXDB_KIND_THUMBNAIL, "thumbnail.txt"},
               {VXDB_KIND_THUMBNAIL_METADATA, "thumbnail_metadata.txt"}};
  for (const auto& c : cases) {
    Catalogue cat(c.kind);
    ASSERT_TRUE(cat.ok) << c.golden;
    // The catalogue is closed before the plain connection opens the path, so the comparison reads
    // what is stored in the file and not what an open object still holds.
    ASSERT_EQ(cat.db.CloseDatabase(), S_OK);
    Plain plain(cat.path);
    EXPECT_EQ(Master(plain), Golden(c.golden)) << c.golden;
    EXPECT_EQ(plain.Query("PRAGMA page_size")[0][0], "4096");
  }
}

TEST(CatalogueSchema, PhotoCatalogueSettingsRows) {
  Catalogue cat;
  ASSERT_TRUE(cat.ok);
  ASSERT_EQ(cat.db.CloseDatabase(), S_OK);
  Plain plain(cat.path);
  // Cells are compared as text, so typeof is selected as well: without it an integer 1 and a text
  // '1' would look the same.
  const Rows rows = plain.Query("SELECT id_local, Name, typeof(Value), Value FROM VariableTable ORDER BY id_local");
  // This has to stop the test on a wrong count, because the lines below index rows[1][3] directly.
  ASSERT_EQ(rows.size(), 6u);
  const std::string folder = cat.dir.path() + "/";
  // The DB_GUID differs from one catalogue to the next, so the expected row repeats the value just
  // read. Its form is checked by the pattern below, and its uniqueness against a second catalogue.
  const Rows expected = {{"1", "LocalID_Counter", "integer", "1"},
                         {"2", "DB_GUID", "text", rows[1][3]},
                         {"3", "Version", "text", "9.02"},
                         {"4", "PREV_DB_PATH", "text", folder},
                         {"5", "CHECK_SOURCE", "integer", "1"},
                         {"6", "CHECK_CACHE", "integer", "1"}};
  EXPECT_EQ(rows, expected);
  // The pattern is that of a random (version 4) UUID in upper case: the third group starts with 4
  // and the fourth with 8, 9, A or B. regex_match has to cover the whole value, so braces or
  // blanks around it fail.
  EXPECT_TRUE(std::regex_match(rows[1][3], std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
      << rows[1][3];

  Catalogue other;
  ASSERT_TRUE(other.ok);
  other.db.CloseDatabase();
  Plain plain2(other.path);
  EXPECT_NE(plain2.Query("SELECT Value FROM VariableTable WHERE Name = 'DB_GUID'")[0][0], rows[1][3]);
}

TEST(CatalogueSchema, ThumbnailKindsHoldOneVersionRow) {
  for (int kind : {VXDB_KIND_THUMBNAIL, VXDB_KIND_THUMBNAIL_METADATA}) {
    Catalogue cat(kind);
    ASSERT_TRUE(cat.ok);
    cat.db.CloseDatabase();
    Plain plain(cat.path);
    EXPECT_EQ(plain.Query("SELECT id_local, Name, Value FROM VariableTable"), (Rows{{"1", "Version", "9.02"}}));
  }
}

TEST(CatalogueSchema, PreviousPathKeepsQuotesAndTakesTheFileNameOffTheEnd) {
  vxtest::TempDir dir;
  // Each database is created as Lib.db inside the folder. For the second case the path ends in
  // Lib.db.old/Lib.db, so cutting at the first "Lib.db" would give the wrong folder. The quotes in
  // the other two cases would damage the value if it were pasted into an SQL literal without
  // escaping.
  const struct {
    std::string folder;  // below the temporary folder
    std::string stored;  // below it, as PREV_DB_PATH
  } cases[] = {
      {"it's", "it's/"},
      {"Lib.db.old", "Lib.db.old/"},  // only the file name at the end goes
      {"with \"double\"", "with \"double\"/"},
  };
  for (const auto& c : cases) {
    const std::string folder = dir / c.folder;
    // The folder goes to the shell in single quotes, so each single quote inside it closes the
    // string, adds an escaped quote and opens the string again: it's becomes 'it'\''s'.
    ASSERT_EQ(system(("mkdir -p '" + std::regex_replace(folder, std::regex("'"), "'\\''") + "'").c_str()), 0);
    CVxTinyDB db;
    ASSERT_EQ(db.CreateDatabase(Wide(folder + "/Lib.db").c_str(), VXDB_KIND_PHOTO), S_OK) << c.folder;
    db.CloseDatabase();
    Plain plain(folder + "/Lib.db");
    EXPECT_EQ(plain.Query("SELECT Value FROM VariableTable WHERE Name = 'PREV_DB_PATH'")[0][0],
              dir.path() + "/" + c.stored);
  }
}

TEST(CatalogueSchema, CreatingOverAnExistingDatabaseFailsAndLeavesItUnchanged) {
  for (int kind : {VXDB_KIND_PHOTO, VXDB_KIND_THUMBNAIL, VXDB_KIND_THUMBNAIL_METADATA}) {
    Catalogue cat(kind);
    ASSERT_TRUE(cat.ok);
    cat.db.CloseDatabase();
    std::string before;
    {
      // The inner block ends this connection before the second create, so the failure expected
      // below cannot come from the test's own hold on the file.
      Plain plain(cat.path);
      before = Master(plain);
    }
    CVxTinyDB again;
    EXPECT_EQ(again.CreateDatabase(Wide(cat.path).c_str(), kind), E_FAIL);
    EXPECT_EQ(again.CloseDatabase(), E_FAIL) << "a failed create leaves the object closed";
    Plain plain(cat.path);
    EXPECT_EQ(Master(plain), before);
    // The schema comparison alone would miss settings rows written a second time, so the rows are
    // counted too: 6 for a photo catalogue, 1 for either thumbnail kind.
    EXPECT_EQ(plain.Query("SELECT count(*) FROM VariableTable")[0][0], kind == VXDB_KIND_PHOTO ? "6" : "1");
  }
}

TEST(CatalogueSchema, UnknownKindOpensAndCreatesNothing) {
  // 5 stands for a kind with no schema of its own. The object still opens and takes statements,
  // and t being the sole entry at the end shows that not even VariableTable was made.
  Catalogue cat(5);
  ASSERT_TRUE(cat.ok);
  EXPECT_EQ(cat.db.WriteSQLCommand("CREATE TABLE t (x)"), S_OK);
  cat.db.CloseDatabase();
  Plain plain(cat.path);
  EXPECT_EQ(plain.Query("SELECT name FROM sqlite_master"), (Rows{{"t"}}));
}

TEST(CatalogueSchema, FaceTableAnswersToItsPlainName) {
  Catalogue cat;
  ASSERT_TRUE(cat.ok);
  EXPECT_EQ(cat.db.WriteSQLCommand("INSERT INTO Face (FaceID, ImageID) VALUES (3, 4)"), S_OK);
  cat.db.CloseDatabase();
  Plain plain(cat.path);
  // The insert does not name Confirmed, so its 0 comes from the column's default.
  EXPECT_EQ(plain.Query("SELECT FaceID, ImageID, Confirmed FROM Face"), (Rows{{"3", "4", "0"}}));
}

namespace {

// Every row of every table, each table in id order.
std::string AllRows(Plain& plain) {
  std::string out;
  // The output has one line per table, such as T:1|a|;2|b|; for two rows, and a table without rows
  // still gives its name and a colon. Ordering by name keeps the text independent of creation
  // order.
  for (const auto& table : plain.Query("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
    out += table[0] + ":";
    for (const auto& row : plain.Query("SELECT * FROM \"" + table[0] + "\" ORDER BY rowid")) {
      for (const auto& cell : row) out += cell + "|";
      out += ";";
    }
    out += "\n";
  }
  return out;
}

}  // namespace

TEST(CatalogueSchema, AFileMadeBeforeTheAddedIndexesGainsThemOnOpenWithItsRowsUnchanged) {
  Catalogue cat;
  ASSERT_TRUE(cat.ok);
  cat.db.CloseDatabase();
  std::string rows;
  {
    Plain plain(cat.path);
    for (const char* szIndex : DBAddedIndexList) {
      std::istringstream words(szIndex);
      std::string word, name;
      // The loop keeps the sixth word of the statement as the index name, as in CREATE INDEX IF
      // NOT EXISTS n ON t, where n is the sixth. If an entry were worded differently, DROP INDEX
      // would get a wrong name and the assertion would stop the test.
      for (int i = 0; i < 6 && words >> word; ++i) name = word;
      ASSERT_EQ(plain.Exec("DROP INDEX " + name), SQLITE_OK) << name;
    }
    // The rows put a NULL, an empty text and a blob into the snapshot, along with metadata rows
    // that refer to ids 7 and 10, so a change to any of these values shows in the comparison.
    ASSERT_EQ(plain.Exec("INSERT INTO IptcCaption VALUES (7, 'a caption'), (8, NULL), (9, '');"
                         "INSERT INTO XMPRefData VALUES (10, 'Paris');"
                         "INSERT INTO IptcMetadata (id_local, ImageID, Copyright, IptcCaption) VALUES (11, 3, '', 7);"
                         "INSERT INTO XMPMetadata (id_local, ImageID, City) VALUES (12, 3, 10);"
                         "INSERT INTO SelectionMask (id_local, ImageID, MaskID, SelectionMask) VALUES (13, 3, 1, x'00ff')"),
              SQLITE_OK);
    rows = AllRows(plain);
  }
  // A file of another kind, and a photo catalogue that has them all, are
  // only read.
  Catalogue thumbnails(VXDB_KIND_THUMBNAIL);
  ASSERT_TRUE(thumbnails.ok);
  vxAddCatalogueIndexes(&thumbnails.db);
  thumbnails.db.CloseDatabase();
  {
    Plain plain(thumbnails.path);
    EXPECT_EQ(Master(plain), Golden("thumbnail.txt"));
  }

  // The first pass has to add the dropped indexes, and the second finds them present and must
  // change nothing.
  for (int open = 0; open < 2; ++open) {
    CVxTinyDB db;
    ASSERT_EQ(db.OpenDatabase(Wide(cat.path).c_str()), S_OK);
    vxAddCatalogueIndexes(&db);
    ASSERT_EQ(db.CloseDatabase(), S_OK);
    Plain plain(cat.path);
    // Master lists entries by rowid, and indexes made again go to the end of sqlite_master.
    // Equality with the golden list therefore also needs the added indexes to be its last entries,
    // in the order in which they are added. A new index placed elsewhere in the creation script
    // breaks this test.
    EXPECT_EQ(Master(plain), Golden("photo_catalogue.txt")) << "open " << open;
    EXPECT_EQ(AllRows(plain), rows) << "open " << open;
    // The integrity check also compares index entries with table rows, so an index built without
    // some of the existing rows is reported here.
    EXPECT_EQ(plain.Query("PRAGMA integrity_check"), (Rows{{"ok"}}));
  }
  Plain plain(cat.path);
  for (const char* szLookup : {"SELECT id_local FROM IptcCaption WHERE Value = 'x'",
                               "SELECT id_local FROM XMPRefData WHERE Value = 'x'",
                               "SELECT id_local FROM XMPMetadata WHERE ImageID = 3",
                               "DELETE FROM SelectionMask WHERE ImageID = 3",
                               "DELETE FROM SelectionMaskFinalContour WHERE ImageID = 3"}) {
    // EXPLAIN QUERY PLAN only describes a statement, so the deletions in the list remove nothing.
    // The last column holds the step as text, where a plain full scan reads "SCAN t" without
    // USING.
    const Rows plan = plain.Query(std::string("EXPLAIN QUERY PLAN ") + szLookup);
    ASSERT_FALSE(plan.empty());
    EXPECT_NE(plan[0].back().find("USING"), std::string::npos) << szLookup << ": " << plan[0].back();
  }
}

// A deletion of photos removes their rows from each table that names them,
// by the ids bound as one array: every such look-up is a search on an index
// (`RecentEdited`'s by its unique `ImageID`, the index named after that
// column covering `ModifiedTime`), so a deletion of a few photos reads only
// their rows at any size of library.
TEST(CatalogueSchema, ADeletionFindsThePhotosRowsOfEveryTableByAnIndex) {
  Catalogue cat;
  ASSERT_TRUE(cat.ok);
  cat.db.CloseDatabase();
  Plain plain(cat.path);
  const struct {
    const char* table;
    const char* column;
  } lookups[] = {
      {"ImageDevelopSetting", "ImageID"},
      {"ImageDevelopHistoryStep", "ImageID"},
      {"ExifMetadata", "ImageID"},
      {"IptcMetadata", "ImageID"},
      {"TagImage", "ImageID"},
      {"PreviousImport", "ImageID"},
      {"MissingPhoto", "ImageID"},
      {"SelectionMask", "ImageID"},
      {"XMPMetadata", "ImageID"},
      {"SelectionMaskFinalContour", "ImageID"},
      {"SelvanPhotoIDMapping", "ImageID"},
      {"AlbumImage", "ImageID"},
      {"Face", "ImageID"},
      {"RawVersion", "ImageID"},
      {"EditedCache", "ImageID"},
      {"RecentEdited", "ImageID"},
      {"SmartCollectionImage", "ImageID"},
      {"Stroke", "ImageID"},
      {"PhotoStack", "id_local"},
      {"PhotoStack", "StackParentID"},
      {"FileOrder", "id_local"},
      {"Image", "id_local"},
      {"Image", "FileID"},
      {"File", "id_local"},
  };
  for (const auto& l : lookups) {
    const std::string statement =
        std::string("DELETE FROM ") + l.table + " WHERE " + l.column + " IN (SELECT value FROM json_each('[3,4]'))";
    const Rows plan = plain.Query("EXPLAIN QUERY PLAN " + statement);
    ASSERT_FALSE(plan.empty()) << statement;
    const std::string& step = plan[0].back();
    // rfind with position 0 is a starts-with test. Ending the prefix at "USING " accepts a named
    // index as well as "USING INTEGER PRIMARY KEY", and the blank after the table name keeps File
    // from matching FileOrder.
    EXPECT_EQ(step.rfind(std::string("SEARCH ") + l.table + " USING ", 0), 0u) << statement << ": " << step;
  }
  // The index of that name stays on the modification time.
  EXPECT_EQ(plain.Query("SELECT sql FROM sqlite_master WHERE name = 'idx_RecentEdited_ImageID'"),
            (Rows{{"CREATE INDEX idx_RecentEdited_ImageID ON RecentEdited (ModifiedTime)"}}));
}
