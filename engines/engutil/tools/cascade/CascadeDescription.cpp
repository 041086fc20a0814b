/*
 * Fills a model from a JSON description and writes it out as 32-bit words or as text lines. Both
 * writers walk the stages in the same field order, so a field added to one form belongs at the
 * same place in the other. Parsing checks the shape of the JSON but never compares counts with
 * each other, and the writers put such mismatches out as they stand.
 */
#include "CascadeDescription.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "ToolJson.h"

namespace cadetools {

// With one stage of one child and one weak of two bins this gives 3 + 6 + 21 = 30 words.
std::vector<int32_t> Model::Words() const {
  std::vector<int32_t> w{width, height, Count()};
  // Keeps the float's bit pattern; pushing the float itself would convert it, turning 0.5 into 0.
  auto f = [&](float v) {
    int32_t bits;
    memcpy(&bits, &v, sizeof bits);
    w.push_back(bits);
  };
  for (const Stage& s : stages) {
    w.insert(w.end(), {s.id, s.label, static_cast<int32_t>(s.children.size())});
    w.insert(w.end(), s.children.begin(), s.children.end());
    // The child count sets how many thresholds go out: two children with one threshold held write
    // that threshold, then 0, and surplus ones are dropped.
    for (size_t j = 0; j < s.children.size(); ++j)
      f(j < s.thresholds.size() ? s.thresholds[j] : 0.0f);
    w.push_back(static_cast<int32_t>(s.weaks.size()));
    for (const Weak& k : s.weaks) {
      w.push_back(k.tilted);
      for (const Rect& r : k.rects) {
        w.insert(w.end(), {r.x, r.y, r.width, r.height});
        f(r.weight);
      }
      f(k.minimum);
      f(k.interval);
      w.push_back(k.bins);
      // The test on bins comes first because a negative count cast to size_t would be huge. Two
      // bins and three children give six values, bin b's value for child j at index 3b + j.
      for (size_t v = 0; k.bins > 0 && v < size_t(k.bins) * s.children.size(); ++v)
        f(v < k.values.size() ? k.values[v] : 0.0f);
    }
  }
  return w;
}

bool Model::WriteBinary(const std::string& path) const {
  const std::vector<int32_t> words = Words();
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = fwrite(words.data(), 4, words.size(), f) == words.size();
  // The file is closed before `ok` is looked at, so a short write still releases it, and buffered
  // data that fails to flush counts as failure.
  return fclose(f) == 0 && ok;
}

bool Model::WriteText(const std::string& path) const {
  FILE* f = fopen(path.c_str(), "w");
  if (!f) return false;
  fprintf(f, "sample size %d %d\n#stage %d\n", width, height, Count());
  int i = 0;
  for (const Stage& s : stages) {
    fprintf(f, "stage%d\nid %d\npose label %d\n#subspace %zu\n", i++, s.id, s.label,
            s.children.size());
    for (int32_t c : s.children) fprintf(f, "child id %d\n", c);
    for (size_t j = 0; j < s.children.size(); ++j)
      fprintf(f, "threshold %.15e\n", j < s.thresholds.size() ? s.thresholds[j] : 0.0f);
    fprintf(f, "#weak %zu\n", s.weaks.size());
    int k = 0;
    for (const Weak& w : s.weaks) {
      fprintf(f, "weak%d\ntilted %d\n", k++, w.tilted);
      // All three rectangles are written, unused ones as zeros.
      for (int r = 0; r < 3; ++r)
        fprintf(f, "rect%d %d %d %d %d %.15e\n", r, w.rects[r].x, w.rects[r].y, w.rects[r].width,
                w.rects[r].height, w.rects[r].weight);
      fprintf(f, "minimum bin value %.15e\nbin interval %.15e\n#bin %d\n", w.minimum, w.interval,
              w.bins);
      // Runs on across the bins, giving the same bin-major order as Words().
      size_t v = 0;
      for (int b = 0; b < w.bins; ++b) {
        fprintf(f, "bin%d\n", b);
        for (size_t j = 0; j < s.children.size(); ++j, ++v)
          fprintf(f, "value %.15e\n", v < w.values.size() ? w.values[v] : 0.0f);
      }
    }
  }
  return fclose(f) == 0;
}

namespace {

using tooljson::Float;
using tooljson::Int;
using tooljson::Json;
using tooljson::List;

bool ReadWeak(const Json& j, Weak& w) {
  if (j.kind != Json::kObject) return false;
  if (!Int(j.Field("tilted"), w.tilted) || !Float(j.Field("minimum bin value"), w.minimum) ||
      !Float(j.Field("bin interval"), w.interval) || !Int(j.Field("#bin"), w.bins) ||
      !List(j.Field("values"), w.values, Float))
    return false;
  if (const Json* rects = j.Field("rects")) {
    if (rects->kind != Json::kArray || rects->items.size() > 3) return false;
    // Clears the default rectangles first, so a list of one leaves the other two zero; without the
    // field the defaults stay.
    for (Rect& r : w.rects) r = Rect{};
    for (size_t k = 0; k < rects->items.size(); ++k) {
      const Json& r = rects->items[k];
      if (r.kind != Json::kArray || r.items.size() != 5) return false;
      Rect& out = w.rects[k];
      if (!Int(&r.items[0], out.x) || !Int(&r.items[1], out.y) || !Int(&r.items[2], out.width) ||
          !Int(&r.items[3], out.height) || !Float(&r.items[4], out.weight))
        return false;
    }
  }
  return true;
}

bool ReadStage(const Json& j, Stage& s) {
  if (j.kind != Json::kObject) return false;
  return Int(j.Field("id"), s.id) && Int(j.Field("pose label"), s.label) &&
         List(j.Field("children"), s.children, Int) &&
         List(j.Field("thresholds"), s.thresholds, Float) &&
         List(j.Field("weaks"), s.weaks,
              [](const Json* v, Weak& w) { return ReadWeak(*v, w); });
}

}  // namespace

// Fields are stored as they are read, so a failure can leave `model` partly changed.
bool ParseDescription(const std::string& json, Model& model, std::string& error) {
  Json root;
  if (!tooljson::Parse(json, root, error)) return false;
  bool ok = root.kind == Json::kObject;
  if (ok) {
    if (const Json* sample = root.Field("sample"))
      ok = sample->kind == Json::kArray && sample->items.size() == 2 &&
           Int(&sample->items[0], model.width) && Int(&sample->items[1], model.height);
  }
  ok = ok && Int(root.Field("stage count"), model.count) &&
       List(root.Field("stages"), model.stages,
            [](const Json* v, Stage& s) { return ReadStage(*v, s); });
  if (!ok) error = "not a cascade description";
  return ok;
}

}  // namespace cadetools
