#include "engutil/shapemodel/AsmReader.h"

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <type_traits>

#include "engutil/files/CNumericScope.h"
#include "engutil/files/UniqueFile.h"
#include "engutil/shapemodel/AsmMatrix.h"
#include "engutil/shapemodel/AsmProfile.h"
#include "engutil/core/VariantSettings.h"
#include "platform/VxEntryGuard.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

namespace {

// Working line limits (buffer sizes, the terminator included): a longer
// line is split there, the rest read as the next line.
constexpr int kHeaderLineSize = 255;
constexpr int kArrayEigVecRowSize = 4000;
constexpr int kFileRowSize = 2999;
constexpr int kFileScanSize = 3000;
// Fixed positions of the line-array form.
constexpr int kEigValsHeaderLine = 49;
constexpr int kEigVecsHeaderLine = 188;
constexpr int kAvShapeHeaderLine = 327;
constexpr int kSeparatorLine = 397;
// Bounds on a block's announced size; the model's largest block is
// 136 x 136 and its longest profile 2,500 samples.
constexpr int kMaxBlockSide = 65535;
constexpr int64_t kMaxBlockElements = int64_t{1} << 24;
constexpr double kSparseMarker = -9999;

// Thrown after a fault's message; the public entries turn it into false. A
// fault of the model text is fatal to the reading, not to the process: the
// library must not end its host, so the reader answers false instead.
struct ReadStop {};

[[noreturn]] void Stop() { throw ReadStop(); }

void Message(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Message(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
}

std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> tokens;
  size_t pos = 0;
  while (true) {
    pos = line.find_first_not_of(" \t\r\n", pos);
    if (pos == std::string::npos) break;
    const size_t end = line.find_first_of(" \t\r\n", pos);
    tokens.push_back(line.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
    if (end == std::string::npos) break;
    pos = end;
  }
  return tokens;
}

// Leading-number parses of one token, as the scanf conversions take them.
bool ToInt(const std::string& token, int& value) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(token.c_str(), &end, 10);
  if (end == token.c_str() || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
  value = static_cast<int>(v);
  return true;
}

// strtod / strtof in the thread's locale; false when no number starts the
// token.
template <typename T, T (*Parse)(const char*, char**)>
bool ToReal(const std::string& token, T& value) {
  char* end = nullptr;
  const T v = Parse(token.c_str(), &end);
  if (end == token.c_str()) return false;
  value = v;
  return true;
}

bool ToDouble(const std::string& token, double& value) { return ToReal<double, std::strtod>(token, value); }
bool ToFloat(const std::string& token, float& value) { return ToReal<float, std::strtof>(token, value); }

bool ToHex(const std::string& token, uint32_t& value) {
  char* end = nullptr;
  const unsigned long long v = std::strtoull(token.c_str(), &end, 16);
  if (end == token.c_str()) return false;
  value = static_cast<uint32_t>(v);
  return true;
}

// The leading numbers of a line, up to the first token that is not one.
std::vector<double> Numbers(const std::string& line) {
  std::vector<double> values;
  for (const std::string& token : Split(line)) {
    double v = 0;
    if (!ToDouble(token, v)) break;
    values.push_back(v);
  }
  return values;
}

// Row r of mat from the line's numbers. A missing number is 0, or with
// repeat the number before it in the row (0 for the first).
void FillRow(TqMat* mat, int r, const std::string& line, bool repeat) {
  const std::vector<double> values = Numbers(line);
  double previous = 0;
  for (int c = 0; c < mat->ncols; ++c) {
    const double v = c < static_cast<int>(values.size()) ? values[c] : (repeat ? previous : 0.0);
    mat->data[static_cast<int64_t>(r) * mat->ncols + c] = v;
    previous = v;
  }
}

// "{", rows and columns of a block header, each side in 0..kMaxBlockSide.
bool ParseBlockHeader(const std::string& line, int& rows, int& cols) {
  const std::vector<std::string> t = Split(line);
  if (t.size() < 3 || t[0] != "{" || !ToInt(t[1], rows) || !ToInt(t[2], cols)) return false;
  return rows >= 0 && cols >= 0 && rows <= kMaxBlockSide && cols <= kMaxBlockSide &&
         static_cast<int64_t>(rows) * cols <= kMaxBlockElements;
}

TqMat* NewZeroMat(int rows, int cols) {
  TqMat* mat = tqmAlloc(rows, cols);
  if (mat == nullptr) Stop();
  std::fill(mat->data, mat->data + static_cast<int64_t>(rows) * cols, 0.0);
  return mat;
}

// mats emptied (its matrices freed) and given the one new matrix.
TqMat* ReplaceWithNew(std::vector<TqMat*>& mats, int rows, int cols) {
  for (TqMat*& mat : mats) tqmFree(&mat);
  mats.clear();
  mats.reserve(1);
  mats.push_back(NewZeroMat(rows, cols));
  return mats.back();
}

// The null-terminated line array with its length, so that no read passes
// the terminator.
class LineArray {
 public:
  explicit LineArray(const char* const* lines) : lines_(lines) {
    if (lines_ != nullptr) {
      while (lines_[count_] != nullptr) ++count_;
    }
  }
  // A copy of line i cut to size - 1 characters; stops past the end.
  std::string At(int i, int size = kHeaderLineSize) const {
    if (i < 0 || i >= count_) Stop();
    const char* line = lines_[i];
    return std::string(line, strnlen(line, static_cast<size_t>(size - 1)));
  }

 private:
  const char* const* lines_;
  int count_ = 0;
};

// The largest int / float a header value is preset to.
constexpr int kPresetInt = INT_MAX;
constexpr float kPresetFloat = FLT_MAX;

// A header line "key value"; false when the key differs or a field is
// missing (value then keeps what was parsed or its preset).
template <typename T>
bool ParseHeader(const std::string& line, const char* key, T& value) {
  const std::vector<std::string> t = Split(line);
  if (t.size() < 2) return false;
  bool parsed = false;
  if constexpr (std::is_same_v<T, int>) {
    parsed = ToInt(t[1], value);
  } else {
    parsed = ToFloat(t[1], value);
  }
  return parsed && t[0] == key;
}

// The search works on kAsmPointCount landmarks and the record holds
// kAsmLevelCount levels: a model outside them is refused after its message.
void CheckCounts(int points, int levs, bool rangesReported) {
  if (points < 1 || points > 84 || levs < 1 || levs > kAsmLevelCount) {
    if (!rangesReported) {
      if (points < 1 || points > 84) Message("Bad value %d for %s in ASM file header", points, "Points");
      if (levs < 1 || levs > kAsmLevelCount) Message("Bad value %d for %s in ASM file header", levs, "Levs");
    }
    Stop();
  }
  if (points != kAsmPointCount) {
    Message("Bad value %d for %s in ASM file header", points, "Points");
    Stop();
  }
}

// The ProfSpecs value of one line; FFFFFFFF is the unread marker.
bool ParseProfSpec(const std::string& line, uint32_t& spec) {
  const std::vector<std::string> t = Split(line);
  spec = 0xFFFFFFFFu;
  if (!t.empty()) ToHex(t[0], spec);
  return spec != 0xFFFFFFFFu;
}

// The level's sizes the search relies on, then the sparse conversion: a
// profile longer than the whisker buffer or a sparse element outside its
// profile's matrix stops the reader.
void FinishLevel(tAsmLev& lev, int nPoints) {
  for (int i = 0; i < nPoints; ++i) {
    if (lev.Profs[i].size() != 1 || lev.Profs[i][0] == nullptr || lev.Profs[i][0]->nrows > kWhiskerCapacity) Stop();
  }
  for (int i = 0; i < nPoints; ++i) {
    TqMat*& covar = lev.Covars[i][0];
    if (!fSparseMat(covar)) continue;
    const int n = lev.Profs[i][0]->nrows;
    for (int r = 1; r < covar->nrows; ++r) {
      const double row = covar->data[3 * r], col = covar->data[3 * r + 1];
      if (!(row >= 0 && row <= n - 1 && col >= 0 && col <= n - 1)) Stop();
    }
    if (lev.SparseCovars[i].empty()) lev.SparseCovars[i].resize(1);
    CopyMatToSparseMat(lev.SparseCovars[i][0], covar);
    tqmFree(&covar);
    covar = NewZeroMat(1, 1);
  }
}

// Matrices a level held before are freed first: the level does not own them
// once its vectors are resized.
void SizeLevel(tAsmLev& lev, int nPoints) {
  for (auto* mats : {&lev.Covars, &lev.Profs}) {
    for (auto& perLandmark : *mats) {
      for (TqMat*& mat : perLandmark) tqmFree(&mat);
    }
  }
  lev.Covars.assign(nPoints, {});
  lev.SparseCovars.assign(nPoints, {});
  lev.Profs.assign(nPoints, {});
}

// The model-wide blocks must fit the landmark count: 2n x 2n eigenvectors,
// as many eigenvalues, an n x 2 mean shape.
void CheckModelBlocks(const tAsmModel& model) {
  const int n = model.nPoints;
  const TqMat* vecs = model.EigVecs;
  const TqMat* vals = model.AsmLevs[0].EigVals;
  const TqMat* mean = model.AsmLevs[0].AvShape;
  if (vecs == nullptr || vecs->nrows != 2 * n || vecs->ncols != vecs->nrows) Stop();
  if (vals == nullptr || vals->nrows != vecs->ncols || vals->ncols != 1) Stop();
  if (mean == nullptr || mean->nrows != n || mean->ncols != 2) Stop();
}

void Finish(tAsmModel& model) {
  CheckModelBlocks(model);
  if (!SetAsmDerivedFields(model)) Stop();
}

// ---- line-array form ----

// On entry index is on the previous block's "}" (one comment line follows
// it) or on the line before the header.
void SkipToBlockHeader(const LineArray& lines, int& index) {
  index += lines.At(index) == "}" ? 2 : 1;
}

void ReadMatVec2Impl(std::vector<TqMat*>& mats, const LineArray& lines, int& index) {
  SkipToBlockHeader(lines, index);
  int rows = 0, cols = 0;
  if (!ParseBlockHeader(lines.At(index), rows, cols)) Stop();
  TqMat* mat = ReplaceWithNew(mats, rows, cols);
  ++index;
  for (int r = 0; r < rows; ++r, ++index) FillRow(mat, r, lines.At(index), false);
}

// Values after "{ 1 N" on the header line, or on the next line when N is 50
// or more.
void FillVector(TqMat* mat, const std::string& line, size_t skip) {
  std::vector<std::string> t = Split(line);
  std::vector<double> values;
  for (size_t k = skip; k < t.size(); ++k) {
    double v = 0;
    if (!ToDouble(t[k], v)) break;
    values.push_back(v);
  }
  for (int r = 0; r < mat->nrows; ++r) mat->data[r] = r < static_cast<int>(values.size()) ? values[r] : 0.0;
}

constexpr int kVectorOwnLine = 50;

void ReadVecVec2Impl(std::vector<TqMat*>& mats, const LineArray& lines, int& index) {
  SkipToBlockHeader(lines, index);
  int one = 0, n = 0;
  const std::string header = lines.At(index);
  if (!ParseBlockHeader(header, one, n)) Stop();
  TqMat* mat = ReplaceWithNew(mats, n, 1);
  if (n >= kVectorOwnLine) {
    ++index;
    FillVector(mat, lines.At(index), 0);
  } else {
    FillVector(mat, header, 3);
  }
  ++index;
}

void ReadAsmLev2Impl(tAsmLev& lev, int expectedLevel, int nPoints, const LineArray& lines, int& index) {
  if (nPoints < 1 || nPoints > kAsmPointCount) Stop();
  {
    const std::vector<std::string> t = Split(lines.At(index));
    int level = 0;
    if (t.size() < 3 || t[0] != "Lev" || !ToInt(t[1], level) || t[2] != "FirstShape") {
      Message("Can't read level %d header", expectedLevel);
      Stop();
    }
    if (level != expectedLevel) {
      Message("Illegal level %d in level header expected %d", level, expectedLevel);
      Stop();
    }
  }
  index += 2;
  int rows = 0, cols = 0;
  {
    const std::vector<std::string> t = Split(lines.At(index));
    if (t.size() < 3 || t[0] != "{" || !ToInt(t[1], rows) || !ToInt(t[2], cols)) {
      Message("Bad format ProfSpecs header");
      Stop();
    }
    if (rows != nPoints || cols != 1) {
      Message("Bad number of rows or cols in ProfSpecs header, got %d %d expected %d 1", rows, cols, nPoints);
      Stop();
    }
  }
  lev.ProfSpecs.assign(nPoints, 0);
  for (int i = 0; i < nPoints; ++i) {
    ++index;
    uint32_t spec = 0;
    if (!ParseProfSpec(lines.At(index), spec)) {
      Message("Can't read ProfSpecs");
      Stop();
    }
    if (nSubProfsForProfSpec(spec) > 1) {
      Message("Profile %x has more than %d sub profiles", spec, 1);
      Stop();
    }
    lev.ProfSpecs[i] = spec;
  }
  ++index;  // the closing "}", not checked
  SizeLevel(lev, nPoints);
  for (int i = 0; i < nPoints; ++i) ReadMatVec2Impl(lev.Covars[i], lines, index);
  for (int i = 0; i < nPoints; ++i) ReadVecVec2Impl(lev.Profs[i], lines, index);
  FinishLevel(lev, nPoints);
}

void LoadAsmImpl(tAsmModel& model, const LineArray& lines) {
  int points = kPresetInt, levs = kPresetInt, reduce = kPresetInt, explicitPrevNext = -1, faceWidth = kPresetInt,
      bilinear = -1, trim = kPresetInt;
  float ratio = kPresetFloat, profLen = kPresetFloat, sigmoid = kPresetFloat;
  auto readInt = [&](int line, const char* key, int& value) {
    if (!ParseHeader(lines.At(line), key, value)) Message("Can't read %s from ASM file", key);
  };
  auto readFloat = [&](int line, const char* key, float& value) {
    if (!ParseHeader(lines.At(line), key, value)) Message("Can't read %s from ASM file", key);
  };
  readInt(1, "Points", points);
  readInt(2, "Levs", levs);
  readFloat(3, "PyramidRatio", ratio);
  readInt(4, "PyramidReduceMethod", reduce);
  readInt(5, "ExplicitPrevNext", explicitPrevNext);
  if (explicitPrevNext != 0 && explicitPrevNext != 1) {
    Message("Bad value %d for %s in ASM file header", explicitPrevNext, "ExplicitPrevNext");
  }
  readFloat(6, "NormalizedProfLen", profLen);
  readInt(7, "ScaledFaceWidth", faceWidth);
  readInt(8, "BilinearRescale", bilinear);
  if (bilinear != 0 && bilinear != 1) Message("Bad value %d for %s in ASM file header", bilinear, "BilinearRescale");
  readInt(9, "TrimCovar", trim);
  readFloat(10, "SigmoidScale", sigmoid);
  CheckCounts(points, levs, false);

  model.nPoints = points;
  model.nMaxLev = levs - 1;
  model.PyramidRatio = ratio;
  model.PyramidReduceMethod = reduce;
  model.ExplicitPrevNext = explicitPrevNext == 1;
  model.NormalizedProfLen = profLen;
  model.ScaledFaceWidth = faceWidth;
  model.TrimCovar = trim;
  model.SigmoidScale = sigmoid;

  int rows = 0, cols = 0;
  if (!ParseBlockHeader(lines.At(kEigValsHeaderLine), rows, cols)) Stop();
  tAsmLev& level0 = model.AsmLevs[0];
  level0.EigVals = NewZeroMat(rows, cols);
  for (int r = 0; r < rows; ++r) {
    const std::vector<double> v = Numbers(lines.At(kEigValsHeaderLine + 1 + r));
    if (cols > 0) level0.EigVals->data[static_cast<int64_t>(r) * cols] = v.empty() ? 0.0 : v[0];
  }
  if (!ParseBlockHeader(lines.At(kEigVecsHeaderLine), rows, cols)) Stop();
  model.EigVecs = NewZeroMat(rows, cols);
  for (int r = 0; r < rows; ++r) FillRow(model.EigVecs, r, lines.At(kEigVecsHeaderLine + 1 + r, kArrayEigVecRowSize), true);
  if (!ParseBlockHeader(lines.At(kAvShapeHeaderLine), rows, cols) || cols != 2) Stop();
  level0.AvShape = NewZeroMat(rows, 2);
  for (int r = 0; r < rows; ++r) FillRow(level0.AvShape, r, lines.At(kAvShapeHeaderLine + 1 + r), false);
  CheckModelBlocks(model);

  int index = kSeparatorLine;
  for (int lev = model.nMaxLev; lev >= 0; --lev) {
    ++index;
    ReadAsmLev2Impl(model.AsmLevs[lev], lev, model.nPoints, lines, index);
  }
  Finish(model);
}

// ---- file form ----

using FilePtr = UniqueFile;

// fgets: at most size - 1 characters, through the newline; false at end of
// file with nothing read. The file is this reader's own: a character read
// without the stream's lock, which a locked read takes and gives back each
// time over a model's megabytes of text.
bool ReadLine(std::string& line, int size, FILE* file) {
  line.clear();
  while (static_cast<int>(line.size()) < size - 1) {
    const int c = getc_unlocked(file);
    if (c == EOF) break;
    line.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  return !line.empty();
}

// A line as a message shows it: the newline it was read with dropped, so
// that no message ends in one.
std::string Shown(const std::string& line) {
  return line.substr(0, line.find_last_not_of("\r\n") + 1);
}

FilePtr OpenOrStop(const char* path) {
  FilePtr file(std::fopen(path, "r"));
  if (file == nullptr) {
    Message("Can't open %s", path);
    Stop();
  }
  return file;
}

// Finds the first line holding key on a fresh opening; null when none.
FilePtr OpenAfter(const char* path, const char* key) {
  FilePtr file = OpenOrStop(path);
  std::string line;
  while (ReadLine(line, kFileScanSize, file.get())) {
    if (line.find(key) != std::string::npos) return file;
  }
  return nullptr;
}

TqMat* ReadFileBlock(const char* path, const char* key, bool repeat, bool firstOnly) {
  FilePtr file = OpenAfter(path, key);
  if (file == nullptr) Stop();
  std::string line;
  int rows = 0, cols = 0;
  if (!ReadLine(line, kFileRowSize, file.get()) || !ParseBlockHeader(line, rows, cols)) Stop();
  if (firstOnly) cols = 1;
  TqMat* mat = NewZeroMat(rows, cols);
  for (int r = 0; r < rows; ++r) {
    if (!ReadLine(line, kFileRowSize, file.get())) {
      tqmFree(&mat);
      Stop();
    }
    FillRow(mat, r, line, repeat);
  }
  return mat;
}

void ReadMatVecImpl(std::vector<TqMat*>& mats, const char* path, FILE* file, bool vector) {
  FilePtr own;
  if (file == nullptr) {
    own = OpenOrStop(path);
    file = own.get();
  }
  for (TqMat*& mat : mats) tqmFree(&mat);
  mats.clear();
  std::string header;
  do {
    if (!ReadLine(header, kFileScanSize, file)) Stop();
  } while (header[0] == '#' || header[0] == ' ' || header[0] == '\n' || header[0] == '}');
  int rows = 0, cols = 0;
  if (!ParseBlockHeader(header, rows, cols)) Stop();
  if (vector) {
    TqMat* mat = ReplaceWithNew(mats, cols, 1);
    if (cols >= kVectorOwnLine) {
      std::string line;
      if (!ReadLine(line, kFileRowSize, file)) Stop();
      FillVector(mat, line, 0);
    } else {
      FillVector(mat, header, 3);
    }
    return;
  }
  TqMat* mat = ReplaceWithNew(mats, rows, cols);
  std::string line;
  for (int r = 0; r < rows; ++r) {
    if (!ReadLine(line, kFileRowSize, file)) Stop();
    FillRow(mat, r, line, false);
  }
}

void ReadAsmLevImpl(tAsmLev& lev, int expectedLevel, int nPoints, const char* path, FILE* file) {
  if (nPoints < 1 || nPoints > kAsmPointCount) Stop();
  std::string line;
  if (!Fgets(line, kHeaderLineSize, file)) {
    Message("Can't read level %d header from %s", expectedLevel, path);
    Stop();
  }
  {
    const std::vector<std::string> t = Split(line);
    int level = 0;
    if (t.size() < 3 || t[0] != "Lev" || !ToInt(t[1], level) || t[2] != "FirstShape") {
      Message("Can't read level %d header from %s, line is %s", expectedLevel, path, Shown(line).c_str());
      Stop();
    }
    if (level != expectedLevel) {
      Message("Illegal level %d in level header from %s, expected %d, line is %s", level, path, expectedLevel,
              Shown(line).c_str());
      Stop();
    }
  }
  if (!Fgets(line, kHeaderLineSize, file)) {
    Message("Can't read ProfSpecs header from %s", path);
    Stop();
  }
  int rows = 0, cols = 0;
  {
    const std::vector<std::string> t = Split(line);
    if (t.size() < 3 || t[0] != "{" || !ToInt(t[1], rows) || !ToInt(t[2], cols)) {
      Message("Bad format ProfSpecs header: %s", Shown(line).c_str());
      Stop();
    }
  }
  if (rows != nPoints || cols != 1) {
    Message("Bad number of rows or cols in ProfSpecs header, got %d %d expected %d 1", rows, cols, nPoints);
    Stop();
  }
  lev.ProfSpecs.assign(nPoints, 0);
  for (int i = 0; i < nPoints; ++i) {
    uint32_t spec = 0;
    if (!Fgets(line, kHeaderLineSize, file) || !ParseProfSpec(line, spec)) {
      Message("Can't read ProfSpecs from %s", path);
      Stop();
    }
    if (nSubProfsForProfSpec(spec) > 1) {
      Message("Profile %x in %s has more than %d sub profiles", spec, path, 1);
      Stop();
    }
    lev.ProfSpecs[i] = spec;
  }
  if (!Fgets(line, kHeaderLineSize, file)) {
    Message("Can't read ProfSpecs footer from %s", path);
    Stop();
  }
  if (line[0] != '}') {
    Message("Bad format ProfSpecs footer, expected closing brace, got %s", Shown(line).c_str());
    Stop();
  }
  SizeLevel(lev, nPoints);
  for (int i = 0; i < nPoints; ++i) ReadMatVecImpl(lev.Covars[i], path, file, false);
  for (int i = 0; i < nPoints; ++i) ReadMatVecImpl(lev.Profs[i], path, file, true);
  Fgets(line, kHeaderLineSize, file);
  FinishLevel(lev, nPoints);
}

void InitAsmImpl(tAsmModel& model, const char* path) {
  {
    FilePtr file = OpenOrStop(path);
    std::string line;
    Fgets(line, kHeaderLineSize, file.get());
    if (line.compare(0, 3, "ASM") != 0) Message("%s is not an ASM file (first three chars are not \"ASM\")", path);
    // "%d %s" on the text after the three letters.
    const std::string rest = line.size() > 3 ? line.substr(3) : std::string();
    char* end = nullptr;
    const long version = std::strtol(rest.c_str(), &end, 10);
    const bool hasWord = end != rest.c_str() && !Split(end).empty();
    if (!hasWord) {
      Message("Bad format ASM file header: %s", Shown(line).c_str());
    } else if (version != 0) {
      Message("Bad version number %d in ASM file header", static_cast<int>(version));
    }

    FILE* f = file.get();
    int points = 0, levs = 0, reduce = 0, explicitPrevNext = 0, faceWidth = 0, bilinear = 0, trim = 0;
    double ratio = 0, profLen = 0, sigmoid = 0;
    ReadInt(points, "Points", 1, 84, f);
    ReadInt(levs, "Levs", 1, kAsmLevelCount, f);
    ReadDouble(ratio, "PyramidRatio", 1, 1000, f);
    ReadInt(reduce, "PyramidReduceMethod", 0, 2, f);
    ReadInt(explicitPrevNext, "ExplicitPrevNext", 0, 1, f);
    ReadDouble(profLen, "NormalizedProfLen", 1, 1000, f);
    ReadInt(faceWidth, "ScaledFaceWidth", 0, 1000, f);
    ReadInt(bilinear, "BilinearRescale", 0, 1, f);
    ReadInt(trim, "TrimCovar", 0, 1000, f);
    ReadDouble(sigmoid, "SigmoidScale", 0.001, 1e10, f);
    CheckCounts(points, levs, true);
    model.nPoints = points;
    model.nMaxLev = levs - 1;
    model.PyramidRatio = static_cast<float>(ratio);
    model.PyramidReduceMethod = reduce;
    model.ExplicitPrevNext = explicitPrevNext == 1;
    model.NormalizedProfLen = profLen;
    model.ScaledFaceWidth = faceWidth;
    model.TrimCovar = trim;
    model.SigmoidScale = sigmoid;
  }
  model.AsmLevs[0].EigVals = ReadFileBlock(path, "EigVals", false, true);
  model.EigVecs = ReadFileBlock(path, "EigVec", true, false);
  model.AsmLevs[0].AvShape = ReadFileBlock(path, "AvShape", false, false);
  CheckModelBlocks(model);
  FilePtr file = OpenAfter(path, "#########");
  if (file == nullptr) Stop();
  for (int lev = model.nMaxLev; lev >= 0; --lev) {
    ReadAsmLevImpl(model.AsmLevs[lev], lev, model.nPoints, path, file.get());
  }
  Finish(model);
}

// A stop or a failed allocation ends a reader step with false; no partial
// model is kept either.
const vxplatform::GuardAnswers<bool> kReadStepAnswers{false, false};

// Runs one reader step in the "C" numeric locale of the calling thread, not
// the process's: switching the process locale would change how the host's
// other threads read and print numbers while the model is read.
template <typename F>
bool RunReadStep(F&& step) {
  engutil::CNumericScope cLocale;
  return vxplatform::GuardCall(kReadStepAnswers, [&] {
    step();
    return true;
  });
}

// A whole-model read: on failure the model is left empty.
template <typename F>
bool ReadModel(tAsmModel& model, F&& read) {
  ClearAsmModel(model);
  if (RunReadStep(read)) return true;
  ClearAsmModel(model);
  return false;
}

}  // namespace

void ClearAsmModel(tAsmModel& model) {
  model.~tAsmModel();
  new (&model) tAsmModel();
}

bool LoadASM(tAsmModel& model, const char* const* lines) {
  return ReadModel(model, [&] { LoadAsmImpl(model, LineArray(lines)); });
}

bool ReadAsmLev2(tAsmLev& lev, int expectedLevel, int nPoints, const char* const* lines, int& index) {
  return RunReadStep([&] { ReadAsmLev2Impl(lev, expectedLevel, nPoints, LineArray(lines), index); });
}

bool ReadMatVec2(std::vector<TqMat*>& mats, const char* const* lines, int& index) {
  return RunReadStep([&] { ReadMatVec2Impl(mats, LineArray(lines), index); });
}

bool ReadVecVec2(std::vector<TqMat*>& mats, const char* const* lines, int& index) {
  return RunReadStep([&] { ReadVecVec2Impl(mats, LineArray(lines), index); });
}

bool InitAsm(tAsmModel& model, const char* path) {
  return ReadModel(model, [&] { InitAsmImpl(model, path); });
}

bool Fgets(std::string& line, int size, FILE* file) {
  while (ReadLine(line, size, file)) {
    if (line[0] == '#') continue;
    if (line.find_first_not_of(" \t\n") == std::string::npos) continue;
    return true;
  }
  line.clear();
  return false;
}

void ReadInt(int& value, const char* key, int min, int max, FILE* file) {
  engutil::CNumericScope cLocale;
  std::string line;
  value = kPresetInt;
  if (!Fgets(line, kHeaderLineSize, file) || !ParseHeader(line, key, value)) {
    Message("Can't read %s from ASM file", key);
  }
  if (value < min || value > max) Message("Bad value %d for %s in ASM file header", value, key);
}

void ReadDouble(double& value, const char* key, double min, double max, FILE* file) {
  engutil::CNumericScope cLocale;
  std::string line;
  float parsed = kPresetFloat;
  if (!Fgets(line, kHeaderLineSize, file) || !ParseHeader(line, key, parsed)) {
    Message("Can't read %s from ASM file", key);
  }
  value = parsed;
  if (value < min || value > max) Message("Bad value %g for %s in ASM file header", value, key);
}

bool ReadAsmLev(tAsmLev& lev, int expectedLevel, int nPoints, const char* path, FILE* file) {
  return RunReadStep([&] { ReadAsmLevImpl(lev, expectedLevel, nPoints, path, file); });
}

bool ReadMatVec(std::vector<TqMat*>& mats, const char* path, FILE* file) {
  return RunReadStep([&] { ReadMatVecImpl(mats, path, file, false); });
}

bool ReadVecVec(std::vector<TqMat*>& mats, const char* path, FILE* file) {
  return RunReadStep([&] { ReadMatVecImpl(mats, path, file, true); });
}

std::string AsmTempFolder(const char* dir) {
  if (dir != nullptr && *dir != '\0') return dir;
  const char* root = std::getenv("TMPDIR");
  return root != nullptr && root[0] == '/' ? root : "/tmp";
}

bool LoadASMModel(tAsmModel& model, const char* const* lines, const char* dir) {
  // The file is the process's own scratch, never the user's: it goes to the
  // temporary folder, not into a folder of the user's documents, and is
  // removed as soon as it is read.
  const std::string folder = AsmTempFolder(dir);
  // mkstemp: a fresh owner-only name, so that nobody can place a link at a
  // name known in advance.
  std::string path = folder + "/.tmp_model.asm.XXXXXX";
  std::vector<char> name(path.begin(), path.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    Message("Can't open %s", path.c_str());
    ClearAsmModel(model);
    return false;
  }
  path = name.data();
  bool written = true;
  if (FILE* file = fdopen(fd, "w")) {
    for (const char* const* line = lines; written && line != nullptr && *line != nullptr; ++line) {
      written = std::fputs(*line, file) >= 0 && std::fputc('\n', file) != EOF;
    }
    written = std::fclose(file) == 0 && written;
  } else {
    close(fd);
    written = false;
  }
  const bool read = written && InitAsm(model, path.c_str());
  unlink(path.c_str());
  if (!read) ClearAsmModel(model);
  return read;
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
