// Hand-made cascades for the tests, written in the stored forms word by word
// (or line by line), so that a model can also break what the loaders check.
#pragma once

#include <cstdint>
#include <cstdio>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "ImagePrimitives.h"
#include "engutil/BasicClass/BasicClass/FaceDetect/BoostFaceClassifier.h"

namespace cascadetest {

// By default an upright feature of two 4x3 rectangles, one above the other, with weights -1 and 1,
// so that a flat picture sums to 0. The third rectangle is all zero, and two bins of width 1 from
// -1 cover -1 to 1.
struct Weak {
  int32_t tilted = 0;
  engutil::HaarRect rects[3] = {{1, 1, 4, 3, -1.0f}, {1, 4, 4, 3, 1.0f}, {}};
  float minimum = -1.0f;
  float interval = 1.0f;
  int32_t bins = 2;
  std::vector<float> values;  // bins x subspaces; zeros when empty
};

// Children and thresholds are written in full, but only the number of children is stored, so a
// well-formed stage needs both lists to be equally long.
struct Stage {
  int32_t id = 0;
  int32_t label = 2;
  std::vector<int32_t> children{-1};
  std::vector<float> thresholds{0.0f};
  std::vector<Weak> weaks;
};

struct Model {
  int32_t width = 20;
  int32_t height = 20;
  // This value marks "not set" so that 0 and small negative counts such as -1 can still be written
  // on purpose.
  static constexpr int32_t kHeld = INT32_MIN;
  int32_t count = kHeld;  // the stage count written; kHeld: the number of stages
  std::vector<Stage> stages;

  int32_t Count() const { return count != kHeld ? count : static_cast<int32_t>(stages.size()); }

  // Lists the model in stored order, each number one 32-bit word. A weak entry takes 19 words
  // before its values, so the default one with a single child takes 21.
  std::vector<int32_t> Words() const {
    std::vector<int32_t> w{width, height, Count()};
    auto f = [&](float v) {
      int32_t bits;
      // The float's bits are kept, not its rounded value: 1.0f becomes the word 1065353216.
      memcpy(&bits, &v, sizeof bits);
      w.push_back(bits);
    };
    for (const Stage& s : stages) {
      w.push_back(s.id);
      w.push_back(s.label);
      w.push_back(static_cast<int32_t>(s.children.size()));
      for (int32_t c : s.children) w.push_back(c);
      for (float t : s.thresholds) f(t);
      w.push_back(static_cast<int32_t>(s.weaks.size()));
      for (const Weak& k : s.weaks) {
        w.push_back(k.tilted);
        for (const auto& r : k.rects) {
          w.insert(w.end(), {r.x, r.y, r.width, r.height});
          f(r.weight);
        }
        f(k.minimum);
        f(k.interval);
        w.push_back(k.bins);
        // The number of values follows from bins and children, not from the vector: missing ones
        // are written as 0 and surplus ones are left out. bins must not be negative, because it is
        // cast to an unsigned size.
        for (size_t v = 0; v < size_t(k.bins) * s.children.size(); ++v)
          f(v < k.values.size() ? k.values[v] : 0.0f);
      }
    }
    return w;
  }

  void WriteBinary(const std::string& path) const {
    // The words go out in the machine's own byte order, with nothing before or after them.
    const std::vector<int32_t> words = Words();
    FILE* f = fopen(path.c_str(), "wb");
    fwrite(words.data(), 4, words.size(), f);
    fclose(f);
  }

  // Writes the same fields in the same order as Words. Sixteen significant digits are more than a
  // float needs to be read back exactly.
  void WriteText(const std::string& path) const {
    FILE* f = fopen(path.c_str(), "w");
    fprintf(f, "sample size %d %d\n#stage %d\n", width, height, Count());
    int i = 0;
    for (const Stage& s : stages) {
      // The number after "stage" is the position in the list, while the id line carries the
      // stage's own id, which may differ.
      fprintf(f, "stage%d\nid %d\npose label %d\n#subspace %zu\n", i++, s.id, s.label,
              s.children.size());
      for (int32_t c : s.children) fprintf(f, "child id %d\n", c);
      for (float t : s.thresholds) fprintf(f, "threshold %.15e\n", t);
      fprintf(f, "#weak %zu\n", s.weaks.size());
      int k = 0;
      for (const Weak& w : s.weaks) {
        fprintf(f, "weak%d\ntilted %d\n", k++, w.tilted);
        for (int r = 0; r < 3; ++r)
          fprintf(f, "rect%d %d %d %d %d %.15e\n", r, w.rects[r].x, w.rects[r].y,
                  w.rects[r].width, w.rects[r].height, w.rects[r].weight);
        fprintf(f, "minimum bin value %.15e\nbin interval %.15e\n#bin %d\n", w.minimum,
                w.interval, w.bins);
        // The index runs on across bins, so values are grouped by bin: with 3 children, the first
        // value of bin 1 is values[3].
        size_t v = 0;
        for (int b = 0; b < w.bins; ++b) {
          fprintf(f, "bin%d\n", b);
          for (size_t j = 0; j < s.children.size(); ++j, ++v)
            fprintf(f, "value %.15e\n", v < w.values.size() ? w.values[v] : 0.0f);
        }
      }
    }
    fclose(f);
  }
};

// The three tables of a grey picture as the detector fills them.
struct Sums {
  // Expects tightly packed rows of w bytes. Tests should check ok before reading the tables, since
  // a failed library call is reported only there.
  Sums(const std::vector<uint8_t>& pixels, int w, int h) {
    sum.Allocate(w + 1, h + 1);
    sqsum.Allocate(w + 1, h + 1);
    tilted.Allocate(w + 2, h + 2);
    // The steps must be set after Allocate, which resets them to 0. They count elements, whereas
    // the library calls below take bytes.
    sum.nStep = sqsum.nStep = w + 1;
    tilted.nStep = w + 2;
    // The library writes the squared sums as doubles, so they go through this buffer and are then
    // narrowed to the floats the detector's table holds.
    std::vector<double> sq(size_t(w + 1) * (h + 1));
    const IppiSize size{w, h};
    ok = ippiSqrIntegral_8u32f64f_C1R(pixels.data(), w, sum.pData, (w + 1) * 4, sq.data(),
                                           (w + 1) * 8, size, 0, 0) == ippStsNoErr;
    for (size_t i = 0; i < sq.size(); ++i) sqsum.pData[i] = float(sq[i]);
    ok = ok && ippiTiltedIntegral_8u32f_C1R(pixels.data(), w, tilted.pData, (w + 2) * 4, size,
                                            0) == ippStsNoErr;
  }
  engutil::BoostSum sum{false}, sqsum{false}, tilted{true};
  bool ok = false;
};

}  // namespace cascadetest
