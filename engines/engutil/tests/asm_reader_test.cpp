// The model text readers: the line-array form at its fixed positions, the
// file form with comments, their messages, the refusals of models the
// records cannot hold, the sparse covariances, the numeric locale and the
// temporary-file loader.
#include <gtest/gtest.h>
#include <locale.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "AsmFixture.h"
#include "AsmModelCompare.h"
#include "CommaLocale.h"
#include "engutil/shapemodel/AsmBuiltInModel.h"
#include "engutil/shapemodel/AsmReader.h"

namespace engutil {
namespace {

using testshapes::ExpectSameModel;

// A model text of 68 landmarks and `levels` levels laid out as the built-in
// one (398 lines, then 1,636 per level); numbers are arbitrary but fixed.
std::vector<std::string> ModelText(int levels) {
  // Indexes used throughout the tests come from this order. The header takes 0 to 47, EigVals 48
  // to 186, EigVecs 187 to 325, the mean shape 326 to 396 and the closing rule 397, so the first
  // level starts at 398. A level is 1 header line, 71 lines of specs, 68 covariance blocks of 20
  // lines and 68 profile blocks of 3, which makes 1 + 71 + 1360 + 204 = 1636. Adding or dropping a
  // line here shifts every index behind it.
  std::vector<std::string> t;
  // Full precision where the rows have room; the level blocks' rows must
  // stay within 254 characters.
  auto num = [](double v) {
    // Seventeen significant digits bring a double back unchanged when it is parsed, so models read
    // by different routes can be compared value by value.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return std::string(buf);
  };
  // Six significant digits keep a row of 17 values far below the 254 character limit, where the
  // longer format could exceed it.
  auto shortNum = [](double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return std::string(buf);
  };
  // The eleven keyed header lines sit at indexes 0 to 10. Tests replace them by index, for example
  // 3 for PyramidRatio, 5 for ExplicitPrevNext and 7 for ScaledFaceWidth.
  t.push_back("ASM0 [synthetic test model]");
  t.push_back("Points 68");
  t.push_back("Levs " + std::to_string(levels));
  t.push_back("PyramidRatio 2");
  t.push_back("PyramidReduceMethod 0");
  t.push_back("ExplicitPrevNext 0");
  t.push_back("NormalizedProfLen 1");
  t.push_back("ScaledFaceWidth 180");
  t.push_back("BilinearRescale 1");
  t.push_back("TrimCovar 3");
  t.push_back("SigmoidScale 1000");
  while (t.size() < 48) t.push_back(t.size() % 2 ? "" : "# free comment");
  t.push_back("# eigenvalues EigVals");
  t.push_back("{ 136 1");
  // The values fall from 1000 to about 7.35, so the eigenvalues are in descending order.
  for (int r = 0; r < 136; ++r) t.push_back(num(1000.0 / (r + 1)));
  t.push_back("}");
  t.push_back("# eigenvectors EigVecs");
  t.push_back("{ 136 136");
  for (int r = 0; r < 136; ++r) {
    std::string row;
    // The remainder modulo 101 keeps each entry between -0.5 and about 0.49. Row and column have
    // different multipliers, so the matrix is not symmetric and a transposed read shows up.
    for (int c = 0; c < 136; ++c) row += (c ? " " : "") + num(((r * 37 + c * 11) % 101) / 101.0 - 0.5);
    t.push_back(row);
  }
  t.push_back("}");
  t.push_back("# mean shape AvShape");
  t.push_back("{ 68 2");
  for (const QvPoint2D64d& p : testshapes::Outline(68)) t.push_back(num(p.x) + " " + num(p.y));
  t.push_back("}");
  t.push_back("#########");
  // Levels are written from the coarsest down, so a two-level text has the header of level 1 at
  // 398 and that of level 0 at 2034.
  for (int lev = levels - 1; lev >= 0; --lev) {
    t.push_back("Lev " + std::to_string(lev) + " FirstShape 45 53");
    t.push_back("# ProfSpecs");
    t.push_back("{ 68 1");
    for (int i = 0; i < 68; ++i) t.push_back("41");
    t.push_back("}");
    for (int i = 0; i < 68; ++i) {
      t.push_back("# covariance " + std::to_string(i));
      t.push_back("{ 17 17");
      for (int r = 0; r < 17; ++r) {
        std::string row;
        // The diagonal encodes landmark and level, so a block stored in the wrong place is
        // noticed: landmark 1 of level 2 has 2.5 + 1 + 2 = 5.5.
        for (int c = 0; c < 17; ++c) row += (c ? " " : "") + shortNum(r == c ? 2.5 + i + lev : 0.01 * (r + c));
        t.push_back(row);
      }
      t.push_back("}");
    }
    for (int i = 0; i < 68; ++i) {
      t.push_back("# profile " + std::to_string(i));
      std::string row = "{ 1 17";
      // The first sample equals the level minus a thousandth of the landmark number, which again
      // ties the values to their place. The values follow the size on the header's own line,
      // unlike the covariance rows.
      for (int k = 0; k < 17; ++k) row += " " + shortNum(0.125 * k - i * 0.001 + lev);
      t.push_back(row);
      t.push_back("}");
    }
  }
  return t;
}

// The lines as the null-terminated array the line reader takes.
struct LineArray {
  // The pointers refer to the strings in text_, the object's own copy, so they are collected only
  // after text_ is complete and stay valid only while this object lives and text_ is unchanged. A
  // temporary LineArray lasts to the end of the full expression, which covers a load call made in
  // the same statement.
  explicit LineArray(const std::vector<std::string>& text) : text_(text) {
    for (const std::string& s : text_) ptrs.push_back(s.c_str());
    ptrs.push_back(nullptr);
  }
  const char* const* get() const { return ptrs.data(); }
  std::vector<std::string> text_;
  std::vector<const char*> ptrs;
};

// mkdtemp overwrites the six X characters in place, so the template has to be a writable array and
// not a pointer to a literal. The returned string copies the name before the array goes out of
// scope.
std::string TempDir() {
  char tmpl[] = "/tmp/asm_reader_test.XXXXXX";
  const char* dir = mkdtemp(tmpl);
  return dir != nullptr ? dir : "/tmp";
}

// The file name is fixed, so a directory holds one such text at a time. Callers remove the file
// before they call rmdir, which only succeeds on an empty directory.
std::string WriteFile(const std::string& dir, const std::vector<std::string>& text) {
  const std::string path = dir + "/model.asm";
  FILE* f = std::fopen(path.c_str(), "w");
  for (const std::string& s : text) std::fprintf(f, "%s\n", s.c_str());
  std::fclose(f);
  return path;
}

// Samples the count, the eigenvectors, and level 0's mean shape and covariances as signs of a
// model left without data. Refused loads are checked with it, to show that nothing read before the
// failure remains.
bool IsEmpty(const tAsmModel& m) {
  return m.nPoints == 0 && m.EigVecs == nullptr && m.AsmLevs[0].AvShape == nullptr && m.AsmLevs[0].Covars.empty();
}

TEST(AsmReader, LineReaderReadsTheFullLayout) {
  const std::vector<std::string> text = ModelText(4);
  // 398 + 4 * 1636 = 6942. The lines checked next are the block headers and the rule before the
  // first level, so a slip in ModelText fails here and not inside the reader.
  ASSERT_EQ(text.size(), 6942u);
  EXPECT_EQ(text[49], "{ 136 1");
  EXPECT_EQ(text[188], "{ 136 136");
  EXPECT_EQ(text[327], "{ 68 2");
  EXPECT_EQ(text[397], "#########");
  LineArray lines(text);
  tAsmModel model;
  ASSERT_TRUE(LoadASM(model, lines.get()));
  EXPECT_EQ(model.nPoints, 68);
  EXPECT_EQ(model.nMaxLev, 3);
  EXPECT_EQ(model.ScaledFaceWidth, 180);
  ASSERT_NE(model.EigVecs, nullptr);
  EXPECT_EQ(model.EigVecs->nrows, 136);
  EXPECT_EQ(model.EigVecs->ncols, 136);
  // Element (1, 2) of the transpose must equal element (2, 1) of the matrix; both are stored row
  // by row with 136 columns.
  EXPECT_EQ(model.EigVecsT->data[1 * 136 + 2], model.EigVecs->data[2 * 136 + 1]);
  // These settings are not in the text. They are derived after reading, and take the values for a
  // model whose specs all lack bit 31.
  EXPECT_EQ(model.SearchRadius, 3);
  EXPECT_EQ(model.MaxIterations, 4);
  EXPECT_EQ(model.GoodPercent, 75);
  for (const tAsmLev& lev : model.AsmLevs) {
    EXPECT_EQ(lev.EigsUsed, 20);
    EXPECT_EQ(lev.BLimit, 1.8);
    EXPECT_EQ(lev.EigsUsedFinal, 22);
    EXPECT_EQ(lev.BLimitFinal, 3.0);
    ASSERT_EQ(lev.Profs.size(), 68u);
    // A profile written as one row of 17 is held as a column, so its length is in nrows.
    EXPECT_EQ(lev.Profs[67][0]->nrows, 17);
    EXPECT_EQ(lev.Covars[5][0]->ncols, 17);
    // Specs are parsed as hexadecimal, so the text 41 becomes 0x41 and not decimal 41.
    EXPECT_EQ(lev.ProfSpecs[0], 0x41u);
  }
  // Level 2's covariance diagonal carries its level: the blocks went to
  // their levels coarsest first.
  EXPECT_EQ(model.AsmLevs[2].Covars[1][0]->data[0], 2.5 + 1 + 2);
  // Level 0, landmark 0 adds nothing to the ramp, so the last of its 17 samples is 0.125 * 16 = 2.
  EXPECT_EQ(model.AsmLevs[0].Profs[0][0]->data[16], 0.125 * 16);
}

// The built-in text, read into Model at load, has the layout and model the
// search expects, and the file reader reads it the same.
TEST(AsmReader, BuiltInModelReadAtLoad) {
  std::vector<std::string> text;
  for (const char* const* line = asm_model_1; *line != nullptr; ++line) text.push_back(*line);
  ASSERT_EQ(text.size(), 6942u);
  EXPECT_EQ(text[0].compare(0, 4, "ASM0"), 0);
  EXPECT_EQ(text[49], "{ 136 1");
  EXPECT_EQ(text[188], "{ 136 136");
  EXPECT_EQ(text[327], "{ 68 2");
  EXPECT_EQ(text[397], "#########");
  // Each level section names its level in its comment lines, coarsest
  // level first: the specs, then per landmark the weights and the profile.
  const std::pair<size_t, const char*> comments[] = {
      {399, "# Lev 3 ProfSpecs"},          {470, "# Covar Lev 3 Point 0 Sub 0"},
      {1830, "# Lev 3 Prof 0 Sub 0"},      {5307, "# Lev 0 ProfSpecs"},
      {6718, "# Covar Lev 0 Point 67 Sub 0"}, {6939, "# Lev 0 Prof 67 Sub 0"},
  };
  // The indexes follow from the block sizes. Level 0 is the fourth section and starts at 398 + 3 *
  // 1636 = 5306, so its specs comment is at 5307, the covariance comment of landmark 67 at 5306 +
  // 72 + 67 * 20 = 6718 and its last profile at 6942 - 3 = 6939.
  for (const auto& [at, line] : comments) EXPECT_EQ(text[at], line) << at;
  // Model is filled during static initialization and bDummy holds the outcome, so it is asserted
  // before any field of Model is used.
  ASSERT_TRUE(bDummy);
  EXPECT_EQ(Model.nPoints, 68);
  EXPECT_EQ(Model.nMaxLev, 3);
  EXPECT_EQ(Model.PyramidRatio, 2.0f);
  EXPECT_EQ(Model.ScaledFaceWidth, 180);
  ASSERT_NE(Model.EigVecsT, nullptr);
  EXPECT_EQ(Model.EigVecsT->nrows, 136);
  for (const tAsmLev& lev : Model.AsmLevs) {
    EXPECT_EQ(lev.ProfSpecs, std::vector<uint32_t>(68, 0x41u));
    EXPECT_EQ(lev.Covars[0][0]->nrows, 17);
    EXPECT_EQ(lev.Profs[67][0]->nrows, 17);
    EXPECT_GT(lev.EigVals->data[0], lev.EigVals->data[135]);
  }
  const std::string dir = TempDir();
  tAsmModel viaFile;
  ASSERT_TRUE(LoadASMModel(viaFile, asm_model_1, dir.c_str()));
  ExpectSameModel(Model, viaFile);
  rmdir(dir.c_str());
}

TEST(AsmReader, FileReaderWithCommentsMatchesLineReader) {
  const std::vector<std::string> text = ModelText(2);
  std::vector<std::string> file;
  for (size_t i = 0; i < text.size(); ++i) {
    file.push_back(text[i]);
    // Only the eleven keyed lines get a comment and a line of blanks after them, 22 extra lines in
    // all. They would move every later block away from its fixed index, so the line reader is
    // given the plain text instead.
    if (i <= 10) {
      file.push_back("# between header lines");
      file.push_back(" \t");
    }
  }
  const std::string dir = TempDir();
  const std::string path = WriteFile(dir, file);
  tAsmModel fromLines, fromFile;
  // The temporary line array is gone after this statement, so the later comparison also needs a
  // model that holds its own data.
  ASSERT_TRUE(LoadASM(fromLines, LineArray(text).get()));
  ASSERT_TRUE(InitAsm(fromFile, path.c_str()));
  ExpectSameModel(fromLines, fromFile);
  std::remove(path.c_str());
  rmdir(dir.c_str());
}

// One replaced line in a two-level text, with the expected outcome. A message can go with a
// successful load, so ok and message are checked independently.
struct MessageCase {
  const char* name;
  bool fileForm;
  int line;  // index in the text
  const char* replacement;
  bool ok;
  const char* message;  // expected on standard error
};

TEST(AsmReader, MessagesAndStops) {
  // Index 398 is the first level header, where level 1 is due in a two-level text, so level 0 is
  // out of turn there. Index 401 is the first spec value. The bad ExplicitPrevNext, the signature,
  // the version and the misnamed key are only reported and the load succeeds; bad level, spec,
  // Levs and Points values end it.
  const MessageCase cases[] = {
      {"explicit", false, 5, "ExplicitPrevNext 2", true, "Bad value 2 for ExplicitPrevNext in ASM file header"},
      {"explicitFile", true, 5, "ExplicitPrevNext 2", true, "Bad value 2 for ExplicitPrevNext in ASM file header"},
      {"level", false, 398, "Lev 0 FirstShape 45 53", false, "Illegal level 0 in level header expected 1"},
      {"levelFile", true, 398, "Lev 0 FirstShape", false, "Illegal level 0 in level header from "},
      {"profSpec", false, 401, "FFFFFFFF", false, "Can't read ProfSpecs"},
      {"profSpecFile", true, 401, "FFFFFFFF", false, "Can't read ProfSpecs from "},
      {"signature", true, 0, "XSM0 x", true, " is not an ASM file (first three chars are not \"ASM\")"},
      {"version", true, 0, "ASM1 x", true, "Bad version number 1 in ASM file header"},
      {"levs", false, 2, "Levs 5", false, "Bad value 5 for Levs in ASM file header"},
      {"levsFile", true, 2, "Levs 5", false, "Bad value 5 for Levs in ASM file header"},
      {"points", false, 1, "Points 90", false, "Bad value 90 for Points in ASM file header"},
      {"pointsFile", true, 1, "Points 70", false, "Bad value 70 for Points in ASM file header"},
      {"key", false, 7, "FaceWidth 180", true, "Can't read ScaledFaceWidth from ASM file"},
  };
  const std::string dir = TempDir();
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> text = ModelText(2);
    // Replacing a line keeps the number of lines, so the other blocks stay where the line reader
    // expects them.
    text[c.line] = c.replacement;
    tAsmModel model;
    testing::internal::CaptureStderr();
    bool ok = false;
    if (c.fileForm) {
      const std::string path = WriteFile(dir, text);
      ok = InitAsm(model, path.c_str());
      std::remove(path.c_str());
    } else {
      ok = LoadASM(model, LineArray(text).get());
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ok, c.ok);
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    // Messages are written without a trailing newline. The empty check comes first because back()
    // on an empty string is undefined.
    EXPECT_TRUE(err.empty() || err.back() != '\n');
    if (ok) {
      // Holds for the ExplicitPrevNext 2 cases too: the value outside 0 and 1 is reported and the
      // flag stays false.
      EXPECT_FALSE(model.ExplicitPrevNext);
      EXPECT_EQ(model.nPoints, 68);
    } else {
      EXPECT_TRUE(IsEmpty(model));
    }
  }
  tAsmModel model;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(InitAsm(model, (dir + "/missing.asm").c_str()));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Can't open "), std::string::npos);
  EXPECT_TRUE(IsEmpty(model));
  rmdir(dir.c_str());
}

// The file reader's header: a value out of range is reported and kept; keys
// out of order are reported as not read; one level fills level 0 only.
TEST(AsmReader, FileHeaderRangesOrderAndLevelCount) {
  const std::string dir = TempDir();
  // Writes the text, loads it with standard error captured and deletes the file again, so the
  // calls can share one directory. The captured text goes to err and the load result is returned.
  auto read = [&](const std::vector<std::string>& text, tAsmModel& model, std::string& err) {
    const std::string path = WriteFile(dir, text);
    testing::internal::CaptureStderr();
    const bool ok = InitAsm(model, path.c_str());
    err = testing::internal::GetCapturedStderr();
    std::remove(path.c_str());
    return ok;
  };
  std::string err;
  std::vector<std::string> wide = ModelText(1);
  wide[7] = "ScaledFaceWidth 2000";
  tAsmModel model;
  EXPECT_TRUE(read(wide, model, err));
  EXPECT_NE(err.find("Bad value 2000 for ScaledFaceWidth in ASM file header"), std::string::npos) << err;
  EXPECT_EQ(model.ScaledFaceWidth, 2000);
  EXPECT_EQ(model.nMaxLev, 0);
  EXPECT_NE(model.AsmLevs[0].AvShape, nullptr);
  // With one level nMaxLev is 0, so the derived copies for coarser levels are not made and level 1
  // has neither a shape nor covariances.
  EXPECT_EQ(model.AsmLevs[1].AvShape, nullptr);
  EXPECT_TRUE(model.AsmLevs[1].Covars.empty());

  std::vector<std::string> swapped = ModelText(1);
  // Indexes 7 and 8 hold ScaledFaceWidth and BilinearRescale. Each key is looked for in its turn,
  // so the swap makes both fail, and both messages are expected.
  std::swap(swapped[7], swapped[8]);
  tAsmModel other;
  read(swapped, other, err);
  EXPECT_NE(err.find("Can't read ScaledFaceWidth from ASM file"), std::string::npos) << err;
  EXPECT_NE(err.find("Can't read BilinearRescale from ASM file"), std::string::npos) << err;
  rmdir(dir.c_str());
}

// Level 0's first covariance block (one-level text) replaced by rows.
std::vector<std::string> WithFirstCovariance(const std::vector<std::string>& rows) {
  std::vector<std::string> text = ModelText(1);
  // 398 is the level header, 401 the first spec, 469 the brace after the 68 specs and 470 the
  // covariance comment, so the block header is at 471. The header and 17 rows are erased, but the
  // closing brace stays, so the rows passed in must bring their own header and no brace.
  const size_t header = 398 + 3 + 68 + 2;  // "{ 17 17" of landmark 0
  text.erase(text.begin() + header, text.begin() + header + 1 + 17);
  text.insert(text.begin() + header, rows.begin(), rows.end());
  return text;
}

TEST(AsmReader, SparseCovarianceAndRefusals) {
  {
    const std::vector<std::string> text =
        WithFirstCovariance({"{ 5 3", "17 17 -9999", "0 0 1", "1 1 2", "0 1 0.5", "16 16 3"});
    tAsmModel model;
    ASSERT_TRUE(LoadASM(model, LineArray(text).get()));
    const tAsmLev& lev = model.AsmLevs[0];
    ASSERT_EQ(lev.SparseCovars[0].size(), 1u);
    EXPECT_EQ(lev.SparseCovars[0][0].size(), 5u);
    EXPECT_EQ(lev.SparseCovars[0][0][4].iRow, 16);
    EXPECT_EQ(lev.SparseCovars[0][0][3].Val, 0.5f);
    EXPECT_EQ(lev.Covars[0][0]->nrows, 1);
    EXPECT_EQ(lev.Covars[0][0]->ncols, 1);
    EXPECT_TRUE(lev.SparseCovars[1].empty());
  }
  // A sparse element outside the 17-sample profile, a profile longer than
  // the whisker buffer, a non-square eigenvector block, a truncated text.
  std::vector<std::vector<std::string>> refused;
  // Rows and columns run from 0 to 16 for a 17 by 17 matrix, so row 17 is the first one outside.
  refused.push_back(WithFirstCovariance({"{ 3 3", "17 17 -9999", "0 0 1", "17 0 2"}));
  {
    std::vector<std::string> text = ModelText(1);
    // 470 is the first covariance comment, 68 blocks of 20 lines later comes the first profile
    // comment at 1830, and its header is at 1831. The 2600 values go on a line of their own below
    // that header.
    const size_t prof = 398 + 3 + 68 + 1 + 68 * 20 + 1;  // "{ 1 17 ..." of landmark 0
    text[prof] = "{ 1 2600";
    std::string values;
    for (int k = 0; k < 2600; ++k) values += "1 ";
    text.insert(text.begin() + prof + 1, values);
    refused.push_back(text);
  }
  {
    std::vector<std::string> text = ModelText(1);
    text[188] = "{ 136 135";
    refused.push_back(text);
  }
  {
    std::vector<std::string> text = ModelText(1);
    // The cut falls inside a block: landmark 26's covariance starts at 470 + 26 * 20 = 990, so
    // only 8 of its 17 rows are left before the terminating null pointer.
    text.resize(1000);
    refused.push_back(text);
  }
  // Each text fails at a different depth, some after several matrices have been read, and the
  // model must come back empty every time. The captured messages are discarded, as only the
  // outcome matters here.
  for (size_t k = 0; k < refused.size(); ++k) {
    tAsmModel model;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(LoadASM(model, LineArray(refused[k]).get())) << k;
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(IsEmpty(model)) << k;
  }
}

// Short rows: a covariance or profile value missing is 0, an eigenvector
// value missing repeats the one before it; long vectors stand on their own
// line; the file forms open the path themselves when given no file.
TEST(AsmReader, BlockRows) {
  std::string sixty = "{ 1 60";
  std::string values;
  for (int k = 0; k < 60; ++k) values += std::to_string(k) + " ";
  const std::vector<std::string> text = {"}", "# c", "{ 2 3", "1 2 3", "4", "}", "# p", "{ 1 3 7 8", "}",
                                         "# q", sixty, values, "}"};
  const LineArray lines(text);
  std::vector<TqMat*> covar, prof, longProf;
  int index = 0;
  // A read skips forward to the next block and leaves index on that block's closing brace, here 5,
  // 8 and then 12. The next read starts from that brace, which is why the text itself begins with
  // one.
  ASSERT_TRUE(ReadMatVec2(covar, lines.get(), index));
  EXPECT_EQ(index, 5);
  // The second row has only the 4, so its other two columns are 0.
  EXPECT_EQ(std::vector<double>(covar[0]->data, covar[0]->data + 6), (std::vector<double>{1, 2, 3, 4, 0, 0}));
  ASSERT_TRUE(ReadVecVec2(prof, lines.get(), index));
  EXPECT_EQ(index, 8);
  EXPECT_EQ(std::vector<double>(prof[0]->data, prof[0]->data + 3), (std::vector<double>{7, 8, 0}));
  ASSERT_TRUE(ReadVecVec2(longProf, lines.get(), index));
  EXPECT_EQ(index, 12);
  ASSERT_EQ(longProf[0]->nrows, 60);
  EXPECT_EQ(longProf[0]->data[59], 59);
  int past = 12;
  EXPECT_FALSE(ReadMatVec2(covar, lines.get(), past));  // no block before the end

  const std::string dir = TempDir();
  const std::string path = WriteFile(dir, {"# c", "{ 2 2", "5 6", "7", "}"});
  std::vector<TqMat*> fromFile;
  ASSERT_TRUE(ReadMatVec(fromFile, path.c_str(), nullptr));
  EXPECT_EQ(std::vector<double>(fromFile[0]->data, fromFile[0]->data + 4), (std::vector<double>{5, 6, 7, 0}));
  // The vectors hold plain pointers, so the matrices read into them belong to the test and are
  // freed one by one.
  for (auto* mats : {&covar, &prof, &longProf, &fromFile}) tqmFree(&(*mats)[0]);
  std::remove(path.c_str());
  rmdir(dir.c_str());

  std::vector<std::string> model = ModelText(1);
  // Index 189 is the first eigenvector row. Its two values fill columns 0 and 1, and -0.25 is
  // carried on to column 135, where a covariance row would have zeros.
  model[189] = "0.5 -0.25";
  tAsmModel m;
  ASSERT_TRUE(LoadASM(m, LineArray(model).get()));
  EXPECT_EQ(m.EigVecs->data[1], -0.25);
  EXPECT_EQ(m.EigVecs->data[135], -0.25);
}

TEST(AsmReader, CNumbersWhateverTheProcessLocale) {
  std::vector<std::string> text = ModelText(1);
  // A fraction is needed here: a parser that expects a comma would stop at the point and read 1.
  text[3] = "PyramidRatio 1.8";
  const LineArray lines(text);
  const std::string dir = TempDir();
  // Kept as a string copy, because the storage setlocale returns may be overwritten by later
  // calls.
  const std::string saved = setlocale(LC_NUMERIC, nullptr);
  if (!facetest::MakeCommaLocale(dir)) {
    unsetenv("LOCPATH");
    (void)std::system(("rm -rf " + dir).c_str());
    GTEST_SKIP() << "no decimal-comma locale could be made";
  }
  ASSERT_EQ(std::strtod("1,8", nullptr), 1.8);  // the process parses with a comma
  const std::string comma = setlocale(LC_NUMERIC, nullptr);
  // Two readers at once, each in its own thread's C locale.
  tAsmModel a, b;
  bool okA = false, okB = false;
  // The threads share only the constant lines. Each writes its own model and flag, and these are
  // read after both joins.
  std::thread ta([&] { okA = LoadASM(a, lines.get()); });
  std::thread tb([&] { okB = LoadASM(b, lines.get()); });
  ta.join();
  tb.join();
  tAsmModel viaFile;
  const bool okFile = LoadASMModel(viaFile, lines.get(), dir.c_str());
  // Reading must leave the process locale as it was, both by name and in how strtod behaves.
  EXPECT_EQ(setlocale(LC_NUMERIC, nullptr), comma);
  EXPECT_EQ(std::strtod("1,8", nullptr), 1.8);
  setlocale(LC_NUMERIC, saved.c_str());
  unsetenv("LOCPATH");
  (void)std::system(("rm -rf " + dir).c_str());
  // Checked only after the locale and environment are restored, since a failing ASSERT leaves the
  // test at once and would carry the comma locale into later tests.
  ASSERT_TRUE(okA && okB && okFile);
  EXPECT_EQ(a.PyramidRatio, 1.8f);
  EXPECT_EQ(viaFile.PyramidRatio, 1.8f);
  ExpectSameModel(a, b);
  ExpectSameModel(a, viaFile);
}

TEST(AsmReader, TemporaryFileLoader) {
  const std::vector<std::string> text = ModelText(1);
  const LineArray lines(text);
  const std::string dir = TempDir();
  tAsmModel fromLines, viaFile;
  ASSERT_TRUE(LoadASM(fromLines, lines.get()));
  ASSERT_TRUE(LoadASMModel(viaFile, lines.get(), dir.c_str()));
  ExpectSameModel(fromLines, viaFile);
  // Removed afterwards; the fixed name was never used.
  EXPECT_EQ(rmdir(dir.c_str()), 0);
  testing::internal::CaptureStderr();
  // viaFile still holds the model from the load above, so this also shows that a failed load
  // clears earlier contents.
  EXPECT_FALSE(LoadASMModel(viaFile, lines.get(), "/nonexistent-dir"));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Can't open "), std::string::npos);
  EXPECT_TRUE(IsEmpty(viaFile));
}

}  // namespace
}  // namespace engutil
