// The landmarks of one face: 43 points in the image's pixel coordinates.
// Records compare equal when every point does (PointD's tolerance), in the
// order each operator lists; the face's identifier takes no part.
// Scripts' point forms are declared with plain references: the form lines a
// failed dispatch lists name them so ("Brow(PointD &,PointD &,...)").
#pragma once

#include "definitions/Geometry.h"

struct Brow {
  PointD left, top, right, bottom;

  Brow() = default;
#ifdef SWIG
  Brow(PointD& l, PointD& t, PointD& r, PointD& b);
#else
  Brow(const PointD& l, const PointD& t, const PointD& r, const PointD& b)
      : left(l), top(t), right(r), bottom(b) {}
#endif
  Brow(const Brow&) = default;
#ifndef SWIG
  Brow& operator=(const Brow&) = default;
#endif
  bool operator==(const Brow& o) const {
    return left == o.left && right == o.right && top == o.top && bottom == o.bottom;
  }
  bool operator!=(const Brow& o) const { return !(*this == o); }
};

struct Eye {
  PointD left, top, right, bottom, center;

  Eye() = default;
#ifdef SWIG
  Eye(PointD& l, PointD& t, PointD& r, PointD& b, PointD& c);
#else
  Eye(const PointD& l, const PointD& t, const PointD& r, const PointD& b, const PointD& c)
      : left(l), top(t), right(r), bottom(b), center(c) {}
#endif
  Eye(const Eye&) = default;
#ifndef SWIG
  Eye& operator=(const Eye&) = default;
#endif
  bool operator==(const Eye& o) const {
    return left == o.left && right == o.right && top == o.top && bottom == o.bottom &&
           center == o.center;
  }
  bool operator!=(const Eye& o) const { return !(*this == o); }
};

struct Nose {
  PointD left, top, right, bottom;

  Nose() = default;
#ifdef SWIG
  Nose(PointD& l, PointD& t, PointD& r, PointD& b);
#else
  Nose(const PointD& l, const PointD& t, const PointD& r, const PointD& b)
      : left(l), top(t), right(r), bottom(b) {}
#endif
  Nose(const Nose&) = default;
#ifndef SWIG
  Nose& operator=(const Nose&) = default;
#endif
  bool operator==(const Nose& o) const {
    return left == o.left && right == o.right && top == o.top && bottom == o.bottom;
  }
  bool operator!=(const Nose& o) const { return !(*this == o); }
};

struct Mouth {
  PointD left, right;                     // the corners
  PointD toplip1, toplip2;
  PointD bottomlip1, bottomlip2;
  PointD interptopleft, interptopright;   // interpolated
  PointD interpbottomleft, interpbottomright;
  PointD interpupperleft, interpupperright;

  Mouth() = default;
#ifdef SWIG
  Mouth(PointD& l, PointD& r, PointD& t1, PointD& t2, PointD& b1,
        PointD& b2, PointD& itl, PointD& itr, PointD& ibl,
        PointD& ibr, PointD& iul, PointD& iur);
#else
  Mouth(const PointD& l, const PointD& r, const PointD& t1, const PointD& t2, const PointD& b1,
        const PointD& b2, const PointD& itl, const PointD& itr, const PointD& ibl,
        const PointD& ibr, const PointD& iul, const PointD& iur)
      : left(l), right(r), toplip1(t1), toplip2(t2), bottomlip1(b1), bottomlip2(b2),
        interptopleft(itl), interptopright(itr), interpbottomleft(ibl),
        interpbottomright(ibr), interpupperleft(iul), interpupperright(iur) {}
#endif
  Mouth(const Mouth&) = default;
#ifndef SWIG
  Mouth& operator=(const Mouth&) = default;
#endif
  bool operator==(const Mouth& o) const {
    return left == o.left && right == o.right && toplip1 == o.toplip1 &&
           toplip2 == o.toplip2 && bottomlip1 == o.bottomlip1 && bottomlip2 == o.bottomlip2 &&
           interptopleft == o.interptopleft && interptopright == o.interptopright &&
           interpbottomleft == o.interpbottomleft && interpbottomright == o.interpbottomright &&
           interpupperleft == o.interpupperleft && interpupperright == o.interpupperright;
  }
  bool operator!=(const Mouth& o) const { return !(*this == o); }
};

struct Ear {
  PointD top, bottom;

  Ear() = default;
#ifdef SWIG
  Ear(PointD& t, PointD& b);
#else
  Ear(const PointD& t, const PointD& b) : top(t), bottom(b) {}
#endif
  Ear(const Ear&) = default;
#ifndef SWIG
  Ear& operator=(const Ear&) = default;
#endif
  bool operator==(const Ear& o) const { return top == o.top && bottom == o.bottom; }
  bool operator!=(const Ear& o) const { return !(*this == o); }
};

struct FaceOutline {
  PointD chin, left1, left2, right1, right2;
  Ear lEar, rEar;

  FaceOutline() = default;
  // The chin comes fifth here although it is the first field.
#ifdef SWIG
  FaceOutline(PointD& l1, PointD& l2, PointD& r1, PointD& r2, PointD& c, Ear& le, Ear& re);
#else
  FaceOutline(const PointD& l1, const PointD& l2, const PointD& r1, const PointD& r2,
              const PointD& c, const Ear& le, const Ear& re)
      : chin(c), left1(l1), left2(l2), right1(r1), right2(r2), lEar(le), rEar(re) {}
#endif
  FaceOutline(const FaceOutline&) = default;
#ifndef SWIG
  FaceOutline& operator=(const FaceOutline&) = default;
#endif
  bool operator==(const FaceOutline& o) const {
    return chin == o.chin && left1 == o.left1 && left2 == o.left2 && right1 == o.right1 &&
           right2 == o.right2 && lEar == o.lEar && rEar == o.rEar;
  }
  bool operator!=(const FaceOutline& o) const { return !(*this == o); }
};

struct FeaturePoints {
  int nMaskID = 0;   // the face; the per-face settings name it
  Brow lBrow, rBrow;
  Eye lEye, rEye;
  Nose nose;
  Mouth mouth;
  FaceOutline faceOutline;

#ifdef SWIG
  // Scripts see this record's comparisons as those of a non-const record
  // (their first argument is named 'FeaturePoints *').
  bool operator==(const FeaturePoints& o);
  bool operator!=(const FeaturePoints& o);
#else
  bool operator==(const FeaturePoints& o) const {
    return lBrow == o.lBrow && rBrow == o.rBrow && lEye == o.lEye && rEye == o.rEye &&
           nose == o.nose && mouth == o.mouth && faceOutline == o.faceOutline;
  }
  bool operator!=(const FeaturePoints& o) const { return !(*this == o); }
#endif
};

#ifndef SWIG
static_assert(sizeof(FeaturePoints) == 8 + 43 * sizeof(PointD),
              "the face identifier (padded to 8 bytes) and 43 points");
#endif
