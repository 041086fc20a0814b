// Real photos from Debian packages with their faces marked by hand
// (real_photos.txt), the picture the engine's analysis searches (grey,
// shrunk to fit 800 x 800), the engine's search of it (the detector, the
// rectangles squared and scaled back), OpenCV's default frontal-face
// cascade with its default settings on the same picture, and the count of
// faces found, false and missed against the marks. The detector's photo
// test and the photo benchmark read the same list.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "face/features/FeatureSelect.h"

namespace realphotos {

struct Photo {
  std::string path;             // the file
  std::string name;             // its name in the list
  std::vector<cv::Rect> faces;  // marked by hand, in the photo's pixels
};

// The list's lines: "<root> <path under it> [x,y,w,h]...", a root being a
// key of `roots`; '#' starts a comment. False with `error` set when a line
// names an unknown root or a box cannot be read.
inline bool ReadList(const std::string& listPath, const std::map<std::string, std::string>& roots,
                     std::vector<Photo>& photos, std::string& error) {
  std::ifstream in(listPath);
  if (!in) {
    error = "cannot read " + listPath;
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::string root, relative;
    if (!(words >> root)) continue;
    const auto found = roots.find(root);
    if (found == roots.end() || !(words >> relative)) {
      error = "bad line: " + line;
      return false;
    }
    Photo p;
    p.path = found->second + "/" + relative;
    p.name = relative.substr(relative.find_last_of('/') + 1);
    std::string box;
    while (words >> box) {
      cv::Rect r;
      char c1 = 0, c2 = 0, c3 = 0;
      std::istringstream b(box);
      if (!(b >> r.x >> c1 >> r.y >> c2 >> r.width >> c3 >> r.height) || c1 != ',' || c2 != ',' ||
          c3 != ',') {
        error = "bad box " + box + " in: " + line;
        return false;
      }
      p.faces.push_back(r);
    }
    photos.push_back(p);
  }
  return true;
}

inline face::TqImage* ToTq(const cv::Mat& m) {
  face::TqImage* image = face::TqCreateImage(face::TqSize{m.cols, m.rows}, 8, m.channels());
  if (!image) return nullptr;
  for (int y = 0; y < m.rows; ++y)
    std::memcpy(image->imageData + int64_t{y} * image->rowStride, m.ptr(y), size_t(m.cols) * m.channels());
  return image;
}

// The picture a detector searches: the grey photo shrunk (linear) to fit
// 800 x 800, as the engine's analysis of one photo makes it, and the factor
// that takes its pixels back to the photo's. False when the images cannot
// be had.
struct SearchImage {
  cv::Mat grey;       // the searched picture, one channel
  float scale = 1.f;  // photo pixels per searched pixel
  int photoWidth = 0, photoHeight = 0;
};

inline bool MakeSearchImage(const cv::Mat& colour, SearchImage& out) {
  engutil::QvImagePtr bgr(ToTq(colour));
  engutil::QvImagePtr grey(face::TqCreateImage(face::TqSize{colour.cols, colour.rows}, 8, 1));
  if (!bgr.get() || !grey.get() || face::ippiBGRToGray(bgr.get(), grey.get()) != 0) return false;
  face::TqSize size{};
  out.scale = face::CFeatureSelect::DetectionSize(colour.cols, colour.rows, size);
  out.photoWidth = colour.cols;
  out.photoHeight = colour.rows;
  engutil::QvImagePtr small;
  face::TqImage* searched = grey.get();
  if (size.width != colour.cols || size.height != colour.rows) {
    small.reset(face::TqCreateImage(size, 8, 1));
    if (!small.get() || engutil::ippiResize(grey.get(), small.get(), engutil::kResizeLinear) != 0) return false;
    searched = small.get();
  }
  out.grey.create(searched->height, searched->width, CV_8UC1);
  for (int y = 0; y < searched->height; ++y)
    std::memcpy(out.grey.ptr(y), searched->imageData + int64_t{y} * searched->rowStride, size_t(searched->width));
  return true;
}

// The engine's search of that picture, as its analysis of one photo runs
// it: the detector, the faces squared and scaled back into the photo.
// False when the picture cannot be handed over.
inline bool Ours(face::CFeatureSelect& extractor, const SearchImage& image, std::vector<cv::Rect>& found) {
  found.clear();
  engutil::QvImagePtr searched(ToTq(image.grey));
  if (!searched.get()) return false;
  std::vector<face::FR_Face> faces;
  extractor.DetectFace(faces, searched.get(), image.scale, image.photoWidth, image.photoHeight);
  for (const face::FR_Face& f : faces) found.emplace_back(f.x, f.y, f.width, f.height);
  return true;
}

// OpenCV's default frontal-face cascade as its documentation runs it
// (detectMultiScale(grey, 1.1, 5) with faces of 30 x 30 or more) on the
// same picture, its boxes scaled back into the photo.
inline void Theirs(cv::CascadeClassifier& cascade, const SearchImage& image, std::vector<cv::Rect>& found) {
  found.clear();
  cascade.detectMultiScale(image.grey, found, 1.1, 5, 0, cv::Size(30, 30));
  for (cv::Rect& r : found)
    r = cv::Rect(int(float(r.x) * image.scale), int(float(r.y) * image.scale), int(float(r.width) * image.scale),
                 int(float(r.height) * image.scale));
}

inline double Overlap(const cv::Rect& a, const cv::Rect& b) {
  const double both = (a & b).area();
  const double either = double(a.area()) + b.area() - both;
  return either > 0 ? both / either : 0.0;
}

// A found box is a face when it covers a marked face by 0.3 or more of
// their union (the best unclaimed one); every other box, a second box on
// one face included, is false.
constexpr double kSameFace = 0.3;

struct Score {
  int found = 0, falses = 0, missed = 0;
  std::vector<bool> hit;  // per marked face
};

inline Score Match(const std::vector<cv::Rect>& marked, const std::vector<cv::Rect>& found) {
  Score s;
  s.hit.assign(marked.size(), false);
  for (const cv::Rect& f : found) {
    int best = -1;
    double bestOverlap = kSameFace;
    for (size_t k = 0; k < marked.size(); ++k) {
      const double o = Overlap(f, marked[k]);
      if (!s.hit[k] && o >= bestOverlap) {
        best = int(k);
        bestOverlap = o;
      }
    }
    if (best < 0) {
      ++s.falses;
    } else {
      s.hit[size_t(best)] = true;
      ++s.found;
    }
  }
  for (bool h : s.hit) s.missed += h ? 0 : 1;
  return s;
}

inline std::string Boxes(const std::vector<cv::Rect>& boxes) {
  std::string text;
  for (const cv::Rect& r : boxes)
    text += " " + std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
            std::to_string(r.height);
  return text;
}

}  // namespace realphotos
