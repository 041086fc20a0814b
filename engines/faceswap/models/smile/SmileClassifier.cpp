#include "faceswap/models/smile/SmileClassifier.h"

#include <algorithm>
#include <cstring>
#include <istream>
#include <ostream>
#include <string>

#include "engutil/files/CNumericScope.h"

namespace yoska {

namespace {

// Lines of the weak-classifier block and of the model's header.
void ReadModelLine(std::istream& in, std::string& line) {
  line.clear();
  std::getline(in, line);
}

// The second whitespace-separated word of a line, empty when there is none.
std::string SecondWord(const std::string& line) {
  const char* const blanks = " \t\r\n";
  size_t pos = line.find_first_not_of(blanks);
  if (pos == std::string::npos) return {};
  pos = line.find_first_of(blanks, pos);
  if (pos == std::string::npos) return {};
  pos = line.find_first_not_of(blanks, pos);
  if (pos == std::string::npos) return {};
  const size_t end = line.find_first_of(blanks, pos);
  return line.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
}

float BinValue(const SmileHistogramClassifier& weak, int32_t j) {
  return size_t(j) < weak.binValues.size() ? weak.binValues[size_t(j)] : 0.0f;
}

int32_t FloatBits(float value) {
  int32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Keeps the first `count` weak classifiers, appending blank ones (no bins
// yet) for the model's size.
void ResizeWeak(SmileRealBoostClassifier& model, int32_t count) {
  model.weakClassifiers.resize(size_t(count), SmileHistogramClassifier(model.sampleSize, -1));
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const SmileHistogramClassifier& weak) {
  const engutil::CNumericScope cLocale;
  out << weak.feature;
  char line[128];
  std::snprintf(line, sizeof line, "minimum bin value %.15e\nbin interval %.15e\n#bin %d\n",
                double(weak.minBinValue), double(weak.binInterval), weak.binCount);
  out << line;
  for (int32_t j = 0; j < weak.binCount; ++j) {
    std::snprintf(line, sizeof line, "bin%d\nvalue %.15e\n", j, double(BinValue(weak, j)));
    out << line;
  }
  return out;
}

std::istream& operator>>(std::istream& in, SmileHistogramClassifier& weak) {
  const engutil::CNumericScope cLocale;
  in >> weak.feature;
  weak.featureIndex = -1;
  weak.error = -1.0;
  std::string line;
  ReadModelLine(in, line);
  std::sscanf(line.c_str(), "minimum bin value %e", &weak.minBinValue);
  ReadModelLine(in, line);
  std::sscanf(line.c_str(), "bin interval %e", &weak.binInterval);
  ReadModelLine(in, line);
  int32_t bins = weak.binCount;
  std::sscanf(line.c_str(), "#bin %d", &bins);
  // A negative count is a damaged model: the stream fails here, where the
  // resize would throw a length error out of the reader and end a trainer
  // that reads the file.
  if (bins < 0) {
    in.setstate(std::ios::failbit);
    return in;
  }
  weak.binCount = bins;
  weak.binValues.resize(size_t(bins), 0.0f);
  for (int32_t j = 0; j < bins; ++j) {
    ReadModelLine(in, line);
    int number = 0;
    std::sscanf(line.c_str(), "bin%d", &number);
    ReadModelLine(in, line);
    std::sscanf(line.c_str(), "value %e", &weak.binValues[size_t(j)]);
  }
  return in;
}

void SmileRealBoostClassifier::Reset() {
  weakClassifiers.clear();
  sampleWeights.clear();
  trimmedWeights.clear();
  threshold = 0.0f;
}

std::ostream& operator<<(std::ostream& out, const SmileRealBoostClassifier& model) {
  const engutil::CNumericScope cLocale;
  char line[160];
  std::snprintf(line, sizeof line, "stage%d\nid %d\npose label -1\n#subspace 1\nchild id -1\nthreshold %.15e\n",
                model.stageId, model.stageId, double(model.threshold));
  out << line;
  // Counts through the C library too: a stream's own locale could group
  // their digits.
  std::snprintf(line, sizeof line, "#weak %zu\n", model.weakClassifiers.size());
  out << line;
  for (size_t i = 0; i < model.weakClassifiers.size(); ++i) {
    std::snprintf(line, sizeof line, "weak%zu\n", i);
    out << line << model.weakClassifiers[i];
  }
  return out;
}

std::istream& operator>>(std::istream& in, SmileRealBoostClassifier& model) { return model.LoadModel(in, -1); }

std::istream& SmileRealBoostClassifier::LoadModel(std::istream& in, int32_t maxWeak) {
  const engutil::CNumericScope cLocale;
  std::string line;
  ReadModelLine(in, line);  // "stage<id>": not read
  ReadModelLine(in, line);
  std::sscanf(SecondWord(line).c_str(), "%d", &stageId);
  for (int skipped = 0; skipped < 3; ++skipped) ReadModelLine(in, line);
  ReadModelLine(in, line);
  std::sscanf(SecondWord(line).c_str(), "%e", &threshold);
  ReadModelLine(in, line);
  int32_t count = int32_t(weakClassifiers.size());
  std::sscanf(SecondWord(line).c_str(), "%d", &count);
  // As for a negative bin count: the stream fails instead of a length error.
  if (count < 0) {
    in.setstate(std::ios::failbit);
    return in;
  }
  if (maxWeak >= 0) count = std::min(count, maxWeak);
  ResizeWeak(*this, count);
  for (SmileHistogramClassifier& weak : weakClassifiers) {
    ReadModelLine(in, line);  // "weak<i>": not read
    in >> weak;
    if (in.fail()) break;
  }
  return in;
}

float ArrayFileReader::ReadFloat() {
  if (!array) return 0.0f;
  const int32_t bits = ReadInt();
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

bool ArrayFileWriter::OpenFile(const char* path) {
  CloseFile();
  file = path ? std::fopen(path, "wb") : nullptr;
  return file != nullptr;
}

int ArrayFileWriter::CloseFile() {
  if (!file) return 0;
  const int failed = std::ferror(file);
  const int status = std::fclose(file);
  file = nullptr;
  return failed ? EOF : status;
}

bool ArrayFileWriter::WriteInt(int32_t value) {
  if (!file) return false;
  std::fprintf(file, "%d,", value);
  return true;
}

bool ArrayFileWriter::WriteFloat(float value) { return WriteInt(FloatBits(value)); }

bool ArrayFileWriter::WriteNewLine() {
  if (!file) return false;
  std::fputs("\n", file);
  return true;
}

int32_t SmileRealBoostClassifier::SaveToArrayHeader(const char* path) const {
  // The form has a code for Haar and EOH features only; a model it cannot
  // hold would be read back as another one.
  for (const SmileHistogramClassifier& weak : weakClassifiers)
    if (weak.feature.featureType != kSmileHaar && weak.feature.featureType != kSmileEoh) return -1;
  ArrayFileWriter writer;
  // A file that cannot be created answers -1: 0 is the answer of a file
  // written and closed, and a trainer must not take a missing file for one.
  if (!writer.OpenFile(path)) return -1;
  writer.WriteInt(stageId);
  writer.WriteFloat(threshold);
  writer.WriteInt(int32_t(weakClassifiers.size()));
  for (const SmileHistogramClassifier& weak : weakClassifiers) {
    writer.WriteNewLine();
    const SmileFeature& f = weak.feature;
    writer.WriteInt(f.featureType);
    if (f.featureType == kSmileHaar) {
      writer.WriteInt(f.haar.tilted ? 1 : 0);
      for (const HaarRect& r : f.haar.rects) {
        writer.WriteInt(r.x);
        writer.WriteInt(r.y);
        writer.WriteInt(r.width);
        writer.WriteInt(r.height);
        writer.WriteFloat(r.weight);
      }
    } else {
      const int32_t k = std::clamp(f.eoh.rectCount, 0, 2);
      writer.WriteInt(k);
      for (int32_t i = 0; i < k; ++i) {
        writer.WriteInt(f.eoh.rects[i].x);
        writer.WriteInt(f.eoh.rects[i].y);
        writer.WriteInt(f.eoh.rects[i].width);
        writer.WriteInt(f.eoh.rects[i].height);
      }
      writer.WriteInt(f.eoh.bin_index);
      writer.WriteInt(f.eoh.bin_num);
    }
    writer.WriteFloat(weak.minBinValue);
    writer.WriteFloat(weak.binInterval);
    writer.WriteInt(weak.binCount);
    for (int32_t j = 0; j < weak.binCount; ++j) writer.WriteFloat(BinValue(weak, j));
  }
  return writer.CloseFile() == 0 ? 0 : -1;
}

bool SmileRealBoostClassifier::LoadFromArrayHeader(const int32_t* array) { return LoadArray(array, -1); }

bool SmileRealBoostClassifier::LoadFromArrayHeader(const int32_t* array, int64_t count) {
  return LoadArray(array, std::max<int64_t>(count, 0));
}

bool SmileRealBoostClassifier::LoadArray(const int32_t* array, int64_t length) {
  ArrayFileReader reader(array, length);
  const auto refuse = [&] {
    stageId = 0;
    threshold = 0.0f;
    weakClassifiers.clear();
    return false;
  };
  stageId = reader.ReadInt();
  threshold = reader.ReadFloat();
  const int32_t count = reader.ReadInt();
  // Every weak classifier takes at least its kind code and bin header.
  if (reader.overrun || count < 0 || count > reader.Remaining() / 4) return refuse();
  ResizeWeak(*this, count);
  for (SmileHistogramClassifier& weak : weakClassifiers) {
    SmileFeature& f = weak.feature;
    const int32_t kind = reader.ReadInt();
    if (kind == kSmileHaar) {
      f.featureType = kSmileHaar;
      const bool tilted = reader.ReadInt() > 0;
      int32_t v[3][4];
      float weight[3];
      for (int i = 0; i < 3; ++i) {
        for (int32_t& value : v[i]) value = reader.ReadInt();
        weight[i] = reader.ReadFloat();
      }
      f.haar.SetHaarStructure(tilted, f.haar.sampleSize.width + (tilted ? 2 : 1), v[0][0], v[0][1], v[0][2],
                              v[0][3], weight[0], v[1][0], v[1][1], v[1][2], v[1][3], weight[1], v[2][0], v[2][1],
                              v[2][2], v[2][3], weight[2]);
    } else if (kind == kSmileEoh) {
      f.featureType = kSmileEoh;
      const int32_t k = reader.ReadInt();
      if (int64_t(k) * 4 > reader.Remaining()) return refuse();
      // More rectangles than the record holds are consumed and read as
      // none, as the text reader does.
      f.eoh.rectCount = k >= 0 && k <= 2 ? k : 0;
      for (int32_t i = 0; i < k; ++i) {
        EOHRect r;
        r.x = reader.ReadInt();
        r.y = reader.ReadInt();
        r.width = reader.ReadInt();
        r.height = reader.ReadInt();
        if (i < f.eoh.rectCount) f.eoh.rects[i] = r;
      }
      f.eoh.bin_index = reader.ReadInt();
      f.eoh.bin_num = reader.ReadInt();
    }
    weak.featureIndex = -1;
    weak.error = -1.0;
    weak.minBinValue = reader.ReadFloat();
    weak.binInterval = reader.ReadFloat();
    const int32_t bins = reader.ReadInt();
    if (reader.overrun || bins < 0 || bins > reader.Remaining()) return refuse();
    weak.binCount = bins;
    weak.binValues.resize(size_t(bins));
    for (float& value : weak.binValues) value = reader.ReadFloat();
  }
  if (reader.overrun) return refuse();
  return true;
}

}  // namespace yoska
