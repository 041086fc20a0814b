// smile_train: the face-swap engine's smile models, trained and checked by
// hand (a developer tool, not part of the application).
//
//   smile_train train PARAMS.json     a run from scratch
//   smile_train resume PARAMS.json    continues the model file
//   smile_train evaluate PARAMS.json  the model file on the patches
//   smile_train detect PARAMS.json    the built-in detector on the patches
//   smile_train array PARAMS.json OUT the model file in the integer form
//
// PARAMS.json is one object whose fields are the trainer's set-up, by the
// same names: "positiveFile", "negativeFile" and "modelFile" (required),
// "sampleSize" [w, h], "positiveOffset", "positiveCount",
// "negativeOffset", "negativeCount" (default -1: the whole file; 0: none),
// "featureCacheFile" (default: the model file followed by ".features"),
// "forceResume", "binCount", "memoryLimitMB", "maxFalseAlarm",
// "minHitRate", "maxWeakCount" (default 100), "trimRatio" (default 0.99),
// "useHaar", "useEoh", "useLbp"; and for detect "teethCheck" and
// "unexposedCheck". Relative paths are taken from the parameter file's
// folder. Exit codes: 0 done, 1 refused or nothing trained, 2 usage.
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ToolJson.h"
#include "faceswap/models/smile/SmileClassifier.h"
#include "faceswap/models/smile/training/SmileTrainer.h"

namespace {

using yoska::QB_SmileTrainerParameter;

// The two checks sit beside the trainer's set-up because only EvaluateDetector reads them; the
// other commands accept these fields and ignore them.
struct ToolParams {
  QB_SmileTrainerParameter trainer;
  bool teethCheck = false;
  bool unexposedCheck = false;
};

// With the folder "runs", "pos.bin" becomes "runs/pos.bin", while "/data/pos.bin" and an empty
// path come back unchanged.
std::string Resolved(const std::string& path, const std::string& folder) {
  if (path.empty() || path[0] == '/' || folder.empty()) return path;
  return folder + "/" + path;
}

// Works in a fixed order: defaults, the file's fields over them, the check for required names,
// then the paths. On false `error` holds the reason and `out` may be half filled, so the caller
// uses `out` only after true.
bool ReadParams(const char* file, ToolParams& out, std::string& error) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    error = "cannot read";
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  tooljson::Json json;
  if (!tooljson::Parse(text.str(), json, error)) return false;
  if (json.kind != tooljson::Json::kObject) {
    error = "not an object";
    return false;
  }
  QB_SmileTrainerParameter& p = out.trainer;
  // Set before the fields are read, so that a value in the file wins. Settings not named here keep
  // what QB_SmileTrainerParameter starts with.
  p.positiveCount = p.negativeCount = -1;
  p.maxWeakCount = 100;
  p.trimRatio = 0.99f;
  using tooljson::Bool;
  using tooljson::Float;
  using tooljson::Int;
  using tooljson::Text;
  // Each row ties a field name to a reader that writes straight into `p` or `out` and answers
  // false for a value it cannot take. The readers capture by reference, so the table must not
  // outlive this call. A new parameter needs a row here, or the loop below refuses its name.
  const struct {
    const char* name;
    std::function<bool(const tooljson::Json*)> read;
  } fields[] = {
      {"positiveFile", [&](const tooljson::Json* v) { return Text(v, p.positiveFile); }},
      {"positiveOffset", [&](const tooljson::Json* v) { return Int(v, p.positiveOffset); }},
      {"positiveCount", [&](const tooljson::Json* v) { return Int(v, p.positiveCount); }},
      {"negativeFile", [&](const tooljson::Json* v) { return Text(v, p.negativeFile); }},
      {"negativeOffset", [&](const tooljson::Json* v) { return Int(v, p.negativeOffset); }},
      {"negativeCount", [&](const tooljson::Json* v) { return Int(v, p.negativeCount); }},
      {"featureCacheFile", [&](const tooljson::Json* v) { return Text(v, p.featureCacheFile); }},
      {"modelFile", [&](const tooljson::Json* v) { return Text(v, p.modelFile); }},
      {"forceResume", [&](const tooljson::Json* v) { return Bool(v, p.forceResume); }},
      {"binCount", [&](const tooljson::Json* v) { return Int(v, p.binCount); }},
      {"memoryLimitMB", [&](const tooljson::Json* v) { return Int(v, p.memoryLimitMB); }},
      {"maxFalseAlarm", [&](const tooljson::Json* v) { return Float(v, p.maxFalseAlarm); }},
      {"minHitRate", [&](const tooljson::Json* v) { return Float(v, p.minHitRate); }},
      {"maxWeakCount", [&](const tooljson::Json* v) { return Int(v, p.maxWeakCount); }},
      {"trimRatio", [&](const tooljson::Json* v) { return Float(v, p.trimRatio); }},
      {"useHaar", [&](const tooljson::Json* v) { return Bool(v, p.useHaar); }},
      {"useEoh", [&](const tooljson::Json* v) { return Bool(v, p.useEoh); }},
      {"useLbp", [&](const tooljson::Json* v) { return Bool(v, p.useLbp); }},
      {"teethCheck", [&](const tooljson::Json* v) { return Bool(v, out.teethCheck); }},
      {"unexposedCheck", [&](const tooljson::Json* v) { return Bool(v, out.unexposedCheck); }},
      {"sampleSize",
       [&](const tooljson::Json* v) {
         // The order of the tests matters: items[0] and items[1] are touched only once the value
         // is known to be an array of two. [24, 20] passes; [24] and [24, 0] are both reported as
         // a value of the wrong kind.
         return v->kind == tooljson::Json::kArray && v->items.size() == 2 && Int(&v->items[0], p.sampleSize.width) &&
                Int(&v->items[1], p.sampleSize.height) && p.sampleSize.width > 0 && p.sampleSize.height > 0;
       }},
  };
  // Goes through the file's fields rather than the table's, so a misspelt name is an error instead
  // of a setting that silently keeps its default.
  for (const auto& field : json.fields) {
    bool known = false;
    for (const auto& f : fields) {
      if (field.first != f.name) continue;
      known = true;
      if (!f.read(&field.second)) {
        error = "field \"" + field.first + "\" has a value of the wrong kind";
        return false;
      }
    }
    if (!known) {
      error = "unknown field \"" + field.first + "\"";
      return false;
    }
  }
  // Asked of every command, even one that does not use them all: array reads only the model file,
  // yet its parameter file must name the patch files too.
  if (p.positiveFile.empty() || p.negativeFile.empty() || p.modelFile.empty()) {
    error = "positiveFile, negativeFile and modelFile are required";
    return false;
  }
  const std::string name = file;
  const size_t slash = name.rfind('/');
  // "runs/a/p.json" gives "runs/a". A bare "p.json" gives an empty folder, and Resolved then
  // leaves relative paths to the working directory.
  const std::string folder = slash == std::string::npos ? std::string() : name.substr(0, slash);
  p.positiveFile = Resolved(p.positiveFile, folder);
  p.negativeFile = Resolved(p.negativeFile, folder);
  p.modelFile = Resolved(p.modelFile, folder);
  // Must follow the line that resolves modelFile. The default name is built from the finished path
  // and is not resolved again: "smile.txt" in "runs" gives "runs/smile.txt.features", where a
  // second pass would put "runs/" in front twice.
  p.featureCacheFile = p.featureCacheFile.empty() ? p.modelFile + ".features" : Resolved(p.featureCacheFile, folder);
  return true;
}

// The model file as the trainer leaves it; false when there is none.
bool LoadModel(const QB_SmileTrainerParameter& p, yoska::SmileRealBoostClassifier& model) {
  std::ifstream in(p.modelFile, std::ios::binary);
  if (!in) return false;
  model.LoadModel(in, -1);
  // Only a read error of the stream itself counts as failure; reaching the end of the file while
  // parsing does not. A file that opened but gave no weak classifiers is caught by Train's own
  // check.
  return !in.bad();
}

// The patches with every count below 1 meaning the whole file, as the
// evaluations read them; the caller releases them.
std::vector<engutil::QvImage*> AllPatches(const QB_SmileTrainerParameter& p, int32_t& positives,
                                          int32_t& negatives) {
  // A copy, because the counts are changed for this reading only. A negativeCount of 0 becomes -1
  // here, so the evaluations still run against the negative patches.
  QB_SmileTrainerParameter all = p;
  if (all.positiveCount < 1) all.positiveCount = -1;
  if (all.negativeCount < 1) all.negativeCount = -1;
  std::vector<engutil::QvImage*> images;
  yoska::SmileTrainer().GetTrainFaces(all, images, positives, negatives);
  return images;
}

// A group without patches prints a rate of 0.0000 instead of dividing by zero. The cast keeps the
// fraction: 45 hits in 50 positives print 0.9000, where integer division would give 0.
void PrintRates(const char* what, int32_t positives, int32_t negatives, int32_t hits, int32_t falseAlarms) {
  std::printf("%s: %d positives, %d negatives, hit rate %.4f, false-alarm rate %.4f\n", what, positives, negatives,
              positives ? double(hits) / positives : 0.0, negatives ? double(falseAlarms) / negatives : 0.0);
}

// The outcome is judged by reading the model file back after the run, and the summary line
// describes that file rather than anything held by the trainer.
int Train(const ToolParams& params, bool resume) {
  yoska::SmileTrainer trainer;
  // Has to be set before the run starts, since Train and Resume are what report through it. The
  // flush makes each line appear at once even when the output goes to a pipe or a file, and nine
  // significant digits are enough to identify any single-precision value.
  trainer.iterationDone = [](const yoska::SmileRealBoostClassifier& model) {
    std::printf("weak %zu threshold %.9g\n", model.weakClassifiers.size(), double(model.threshold));
    std::fflush(stdout);
  };
  if (resume)
    trainer.Resume(params.trainer);
  else
    trainer.Train(params.trainer);
  yoska::SmileRealBoostClassifier model(params.trainer.sampleSize, 0);
  if (!LoadModel(params.trainer, model) || model.weakClassifiers.empty()) {
    std::fprintf(stderr, "%s: no model trained\n", params.trainer.modelFile.c_str());
    return 1;
  }
  std::printf("%s: %zu weak classifiers, threshold %.9g\n", params.trainer.modelFile.c_str(),
              model.weakClassifiers.size(), double(model.threshold));
  return 0;
}

int EvaluateModel(const ToolParams& params) {
  const QB_SmileTrainerParameter& p = params.trainer;
  yoska::SmileRealBoostClassifier model(p.sampleSize, 0);
  if (!LoadModel(p, model)) {
    std::fprintf(stderr, "%s: cannot read\n", p.modelFile.c_str());
    return 1;
  }
  int32_t positives = 0, negatives = 0, hits = 0, falseAlarms = 0;
  std::vector<engutil::QvImage*> images = AllPatches(p, positives, negatives);
  for (size_t i = 0; i < images.size(); ++i) {
    const yoska::SmileSample sample(images[i], 1);
    // A score equal to the threshold counts as a smile.
    if (model.Evaluate(sample) < model.threshold) continue;
    // Relies on the patches lying with the positives first. With 3 positives, patch 2 adds to the
    // hits and patch 3 to the false alarms; sorting or filtering `images` before this loop would
    // mix the two rates.
    ++(i < size_t(positives) ? hits : falseAlarms);
  }
  // The loop variable is a reference to the pointer because qvReleaseImage takes the pointer's
  // address. Each sample lived for one round of the loop above, so none is left that refers to an
  // image.
  for (engutil::QvImage*& image : images) engutil::qvReleaseImage(&image);
  PrintRates(p.modelFile.c_str(), positives, negatives, hits, falseAlarms);
  return 0;
}

int EvaluateDetector(const ToolParams& params) {
  int32_t positives = 0, negatives = 0, hits = 0, falseAlarms = 0;
  // Loaded only to learn how many patches there are of each kind, and released at once: the
  // detector run below is given the parameters, not these images.
  std::vector<engutil::QvImage*> images = AllPatches(params.trainer, positives, negatives);
  for (engutil::QvImage*& image : images) engutil::qvReleaseImage(&image);
  std::vector<yoska::QB_SmileFaceInfoEx> records;
  yoska::SmileTrainer().Evaluate(params.trainer, records, 0, 0, params.unexposedCheck, params.teethCheck);
  // Bounded by both the records and the patch count. Should there be fewer records than patches,
  // the rates are still taken over all patches, so a patch without a record counts as no smile.
  for (size_t i = 0; i < records.size() && i < size_t(positives) + size_t(negatives); ++i)
    if (records[i].isSmile) ++(i < size_t(positives) ? hits : falseAlarms);
  PrintRates("built-in detector", positives, negatives, hits, falseAlarms);
  return 0;
}

int WriteArray(const ToolParams& params, const char* out) {
  yoska::SmileRealBoostClassifier model(params.trainer.sampleSize, 0);
  // The model is loaded before the output is touched, so an unreadable model file leaves an
  // existing OUT as it was.
  if (!LoadModel(params.trainer, model)) {
    std::fprintf(stderr, "%s: cannot read\n", params.trainer.modelFile.c_str());
    return 1;
  }
  if (model.SaveToArrayHeader(out) != 0) {
    std::fprintf(stderr, "%s: cannot write (or the model holds LBP features)\n", out);
    return 1;
  }
  return 0;
}

int Main(int argc, char** argv) {
  // Stays empty with fewer than two arguments, which matches no command and so ends in the usage
  // text.
  const std::string command = argc >= 3 ? argv[1] : "";
  const bool known = command == "train" || command == "resume" || command == "evaluate" || command == "detect";
  // The count must fit exactly: "train p.json extra" and "array p.json" both end with exit code 2.
  // This is also what guarantees that argv[3] exists when WriteArray is reached.
  if (!((known && argc == 3) || (command == "array" && argc == 4))) {
    std::fprintf(stderr, "usage: %s train|resume|evaluate|detect PARAMS.json\n       %s array PARAMS.json OUT\n",
                 argv[0], argv[0]);
    return 2;
  }
  ToolParams params;
  std::string error;
  if (!ReadParams(argv[2], params, error)) {
    std::fprintf(stderr, "%s: %s\n", argv[2], error.c_str());
    return 1;
  }
  if (command == "train" || command == "resume") return Train(params, command == "resume");
  if (command == "evaluate") return EvaluateModel(params);
  if (command == "detect") return EvaluateDetector(params);
  // Only array is left here, as the usage check let no other command through.
  return WriteArray(params, argv[3]);
}

}  // namespace

// An exception from the trainer or the standard library, such as std::bad_alloc, becomes a message
// and exit code 1 instead of ending the process through std::terminate.
int main(int argc, char** argv) {
  try {
    return Main(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
    return 1;
  }
}
