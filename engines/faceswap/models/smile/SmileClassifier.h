// The smile models: histogram weak classifiers (a feature and a look-up
// table of bin responses) boosted into a strong classifier, with their two
// persistent forms, the trainer's line-oriented text and the flat integer
// sequence the engine's built-in models are compiled from.
//
// Text numbers are written "%.15e" from the float widened to double and read
// back with "%e" into float, which reproduces every float exactly; both in
// the "C" locale. In the integer form a float is its IEEE 754 single bit
// pattern read as a signed 32-bit integer.
#pragma once

#include <cfloat>
#include <cstdint>
#include <cstdio>
#include <iosfwd>
#include <string>
#include <vector>

#include "faceswap/models/smile/SmileFeature.h"

namespace yoska {

using engutil::QvRect;

class SmileFeaturePool;  // the trainer's (training/SmileFeaturePool.h)
struct SmileRealBoostTrainingParam;  // the trainer's (training/SmileBoostTraining.h)

// What the histogram feature selector chose: the feature's pool index, its
// selection loss and its bin table.
struct HistogramFeatureSelectInfo {
  double error = DBL_MAX;
  int32_t featureIndex = -1;
  std::vector<float> binValues;
  float minBinValue = 0.0f;
  float binInterval = 0.0f;

  void Reset() {
    error = DBL_MAX;
    featureIndex = -1;
    binValues.clear();
    minBinValue = 0.0f;
    binInterval = 0.0f;
  }
};

// One weak classifier's feature geometry and response for a sample: Haar
// rectangles (kind 0) at their own slots, or the regions of an EOH or LBP
// feature (kind 1) from slot 0.
struct FeatureEx {
  int32_t kind;
  int32_t count;  // rectangles present, 0 to 3
  QvRect rects[3];
  float response;
};

class SmileHistogramClassifier : public HistogramFeatureSelectInfo {
 public:
  SmileHistogramClassifier(const QvSize& size, int32_t bins) : binCount(bins), sampleSize(size), feature(size) {}

  // The response of the bin the feature's value falls into: bin
  // trunc((v - minBinValue) / binInterval) in float, clamped to the table;
  // a quotient that is not a number or past the 32-bit range gives bin 0.
  // 0.0 for a classifier without bins.
  float Evaluate(const SmileSample& sample) const;
  // responses[i] for every non-null samples[i]; the vector is zeroed first
  // and grown to the samples' count when shorter.
  void EvaluateSamples(const std::vector<const SmileSample*>& samples, std::vector<float>& responses) const;

  SmileFeature& GetFeature() { return feature; }
  const SmileFeature& GetFeature() const { return feature; }

  // Training (the trainer's library): the pool's feature with the lowest
  // selection loss under `weights` (one per pool sample; 0 excludes a
  // sample), its values asked for in chunks of bufferBytes / 8 n features
  // (one at a time from a private buffer when the buffer is smaller). False,
  // the classifier unchanged, for an unusable pool or input, fewer than 8
  // bins, or values the pool cannot give.
  bool Train(const SmileFeaturePool* pool, const std::vector<double>& weights, uint8_t* buffer,
             int64_t bufferBytes, double* loss = nullptr);
  // responses[i] = this classifier's response on pool sample i from the
  // pool's sorted values (a value on an inner bin edge goes to the lower
  // bin). False, `responses` untouched, when the pool is not ready or
  // cannot give the feature's values.
  bool EvaluateFeaturePool(const SmileFeaturePool* pool, std::vector<float>& responses) const;

  int32_t binCount;  // binValues holds this many once trained or loaded
  QvSize sampleSize;
  SmileFeature feature;
};

// The feature's lines, then "minimum bin value", "bin interval", "#bin" and
// a "bin<j>" / "value" pair per bin. Input gives featureIndex -1 and error
// -1.0 (a loaded model's). A negative "#bin" sets the stream's fail state
// and stops, the bin table left as it was.
std::ostream& operator<<(std::ostream& out, const SmileHistogramClassifier& weak);
std::istream& operator>>(std::istream& in, SmileHistogramClassifier& weak);

class SmileRealBoostClassifier {
 public:
  struct TrimWeightIndex {
    int32_t index;
    double weight;
  };

  SmileRealBoostClassifier(const QvSize& size, int32_t stage) : sampleSize(size), stageId(stage) {}

  // Drops the model and the training vectors; the size and stage id stay.
  void Reset();

  // The weak responses summed in float in weak-classifier order (0.0 for
  // none); a sample is accepted when the sum is at least `threshold`.
  // Several threads may evaluate one classifier at once.
  float Evaluate(const SmileSample& sample) const;
  // The same, filling records[i] with weak classifier i's geometry and
  // response; `records` holds one record per weak classifier.
  float Evaluate(const SmileSample& sample, FeatureEx* records) const;
  // The same, adding weak classifier i's response to responses[i] (one
  // entry per weak classifier; not cleared).
  float Evaluate(const SmileSample& sample, float* responses) const;
  // sums resized to the samples' count, the sum of each non-null sample at
  // its index, 0 for a null one.
  void EvaluateSamples(const std::vector<const SmileSample*>& samples, std::vector<float>& sums) const;
  // kind, count and rects of the weak classifier's feature (response not
  // touched); a Haar rectangle of width 0 leaves its slot as it was, a
  // feature of no kind leaves the record.
  void GetFeatureInfo(const SmileHistogramClassifier& weak, FeatureEx& info) const;

  // The text form, keeping only the first min(stored, maxWeak) weak
  // classifiers (-1: all) and leaving the stream after the last one read.
  // Replaces the stage id, threshold and weak classifiers; the weights stay.
  // A negative weak or bin count sets the fail state and stops, keeping what
  // was read.
  std::istream& LoadModel(std::istream& in, int32_t maxWeak);

  // The integer form as "%d," decimal text, a line feed before each weak
  // classifier, to a file created at `path`. 0 on success; -1 when the file
  // cannot be created or written, and, writing nothing, for a model with a
  // feature other than Haar or EOH, which the form cannot hold.
  int32_t SaveToArrayHeader(const char* path) const;

  // The integer form: replaces the stage id, threshold and weak classifiers.
  // This form trusts `array` to be complete; a null array loads an empty
  // classifier (stage id 0, threshold 0). False, empty, for a negative count.
  bool LoadFromArrayHeader(const int32_t* array);
  // The same with the array's length: a model that would read past `count`
  // integers is refused (false) and the classifier left empty, as a null
  // array leaves it.
  bool LoadFromArrayHeader(const int32_t* array, int64_t count);

  // Training weights (the trainer's library). Start: 0.5 / N- for each
  // negative, 0.5 / N+ for each positive; the trimmed list emptied.
  void InitializeWeights(const std::vector<const SmileSample*>& samples);
  // Puts earlier trimmed weights back, then zeroes the lightest of the
  // first n weights below the cut where the ascending running sum reaches
  // (1 - keepRatio) of the total, and lists them with their weights.
  void TrimWeights(int32_t n, float keepRatio);
  void RecoverWeights();
  // w *= exp(-y h) with h the weak classifier's response, then divided by
  // the sum unless it is 0. The pool form changes nothing when the pool
  // cannot give the responses; null samples keep their weight.
  void UpdateWeights(const SmileFeaturePool* pool, const SmileHistogramClassifier& weak);
  void UpdateWeights(const std::vector<const SmileSample*>& samples, const SmileHistogramClassifier& weak);
  // sums = the pool-wide responses of weak classifiers first .. last added
  // per pool sample (a weak classifier the pool cannot serve adds nothing).
  void EvaluateFeaturePool(const SmileFeaturePool* pool, std::vector<float>& sums, int32_t first) const;

  // Boosted training (the trainer's library, training/SmileBoostTraining.h):
  // one weak classifier per iteration until the stop test holds or none can
  // be trained, the model file rewritten after each. True only when the
  // model on entry (resumed) already meets the stop test.
  bool Train(const SmileFeaturePool* pool, const SmileRealBoostTrainingParam& param, uint8_t* buffer,
             int64_t bufferBytes);
  // threshold = min(b, d): b the positive score at sorted position
  // trunc(N+ (1 - minHitRate)), d the first negative score strictly above
  // the one at trunc(N- (1 - maxFalseAlarm)); the one that exists when only
  // one does; else one above the highest score. Callers lower it by 2^-23.
  void FindThreshold(std::vector<const SmileSample*> samples, int32_t positives, int32_t negatives,
                     const std::vector<float>& scores, float maxFalseAlarm, float minHitRate);
  // Stop: at least maxWeakCount weak classifiers, no samples, or fewer than
  // maxFalseAlarm of the negatives scoring at least the threshold.
  bool CheckIfMeetConditions(const std::vector<const SmileSample*>& samples, const std::vector<float>& scores,
                             const SmileRealBoostTrainingParam& param, int32_t positives, int32_t negatives) const;
  // Rebuilds the model, the weights an uninterrupted run would have and the
  // threshold from the text model at param.modelPath (a file that cannot be
  // read: an empty model). keepAll false cuts the model after the first
  // weak classifier whose prefix meets the stop test. The path argument is
  // not read. Every sample pointer must be valid.
  void RecoverFromFile(const std::vector<const SmileSample*>& samples, const SmileRealBoostTrainingParam& param,
                       const std::string& unused, bool keepAll);

  QvSize sampleSize;
  int32_t stageId;
  float threshold = 0.0f;  // accepts a summed response at least this
  std::vector<SmileHistogramClassifier> weakClassifiers;
  std::vector<double> sampleWeights;  // one per training sample
  std::vector<TrimWeightIndex> trimmedWeights;

 private:
  bool LoadArray(const int32_t* array, int64_t count);
};

// The stage id, threshold and weak classifiers in the text form; input
// reads them all (LoadModel with -1).
std::ostream& operator<<(std::ostream& out, const SmileRealBoostClassifier& model);
std::istream& operator>>(std::istream& in, SmileRealBoostClassifier& model);

// A cursor over an integer array it does not own. Without a length it
// reads whatever lies at the cursor; with one, reads past the end give 0
// and set `overrun`. No array: every read gives 0.
class ArrayFileReader {
 public:
  ArrayFileReader() = default;
  explicit ArrayFileReader(const int32_t* data) : array(data) {}
  ArrayFileReader(const int32_t* data, int64_t count) : array(data), length(count) {}
  ~ArrayFileReader() { SetArray(nullptr); }
  ArrayFileReader(const ArrayFileReader&) = delete;
  ArrayFileReader& operator=(const ArrayFileReader&) = delete;

  bool SetArray(const int32_t* data, int64_t count = -1) {
    array = data;
    length = count;
    position = 0;
    overrun = false;
    return true;
  }
  int32_t ReadInt() {
    if (!array) return 0;
    if (length >= 0 && position >= length) {
      overrun = true;
      return 0;
    }
    return array[position++];
  }
  float ReadFloat();
  // Integers left before the end; INT64_MAX without a length.
  int64_t Remaining() const { return length >= 0 ? length - position : INT64_MAX; }

  const int32_t* array = nullptr;
  int64_t position = 0;
  int64_t length = -1;  // -1: not known
  bool overrun = false;
};

class ArrayFileWriter {
 public:
  ArrayFileWriter() = default;
  ~ArrayFileWriter() { CloseFile(); }
  ArrayFileWriter(const ArrayFileWriter&) = delete;
  ArrayFileWriter& operator=(const ArrayFileWriter&) = delete;

  bool OpenFile(const char* path);
  // The status of closing (0 when no file was open or all went well).
  int CloseFile();
  bool WriteInt(int32_t value);
  bool WriteFloat(float value);
  bool WriteNewLine();

 private:
  std::FILE* file = nullptr;
};

}  // namespace yoska
