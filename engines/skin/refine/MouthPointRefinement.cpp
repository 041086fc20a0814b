// The lip search. Positions in the turned mouth crop are whole pixels;
// every window and band is clipped to the crop, so nothing outside it is
// read whatever the landmarks.
#include "skin/refine/MouthPointRefinement.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/ImagePrimitives.h"
#include "engutil/image/ImagePrimitiveCalls.h"
#include "skin/geometry/SkinBeautifyGeometry.h"

namespace skin {
// Places the lip points by a colour search in a levelled copy of the mouth region.
// refine_lip_alignment measures angle and lengths before a point moves, copies the region to float
// Y, I, Q, and turns it into a MouthFrame. Each lip search maps its landmark in with Into, labels
// a band with ColourBand, smooths the labels with median_filter, walks columns for the lip's edge
// and maps the hits out with Back. A search that answers false has written no point, so its
// proportional placement can take over. The midpoints come last, since they read the peaks 37 and
// 38.
inline namespace VX_SKIN_NS {

using engutil::QvImage;
using engutil::QvImagePtr;
using engutil::QvRect;

namespace {

// The least mean chroma distance per band column, on the scale of 8-bit input. A band of 20
// columns thus needs a sum from ColourBand of about 138.
constexpr float kSeparation = 6.9f;

inline int Trunc(double v) { return TruncSaturated(v); }

float Distance(const FY_Point32f& a, const FY_Point32f& b) {
  const double dx = double(a.x) - b.x, dy = double(a.y) - b.y;
  return float(std::sqrt(dx * dx + dy * dy));
}

// rowStride counts bytes, so the row offset is added before the cast and the pixel offset after
// it. There is no bounds check: callers clip x and y first.
const float* FloatPixel(const QvImage* image, int x, int y) {
  return reinterpret_cast<const float*>(image->imageData + int64_t(image->rowStride) * y) + int64_t(x) * 3;
}

// The turned crop and the two maps between it and the image.
struct MouthFrame {
  QvImagePtr image;  // 32-bit float Y, I, Q
  int W = 0, H = 0;
  // The pivot in crop coordinates and the mouth's angle in radians.
  float cx = 0, cy = 0, theta = 0;
  // x0 and top are the crop's corner in the full image; dx and dy are the margins that centre the
  // crop in the larger turned canvas.
  int x0 = 0, top = 0, dx = 0, dy = 0;

  // Corner off, turn by -theta, margin on. With theta 0, x0 100 and dx 5, an image x of 130
  // becomes 35.
  FY_Point32f Into(const FY_Point32f& p) const {
    FY_Point32f r;
    rotate_point({cx, cy}, {p.x - float(x0), p.y - float(top)}, -theta, r);
    return {r.x + float(dx), r.y + float(dy)};
  }
  // Undoes Into step by step in reverse order, so a change to either one needs its counterpart in
  // the other.
  FY_Point32f Back(float x, float y) const {
    FY_Point32f r;
    rotate_point({cx, cy}, {x - float(dx), y - float(dy)}, theta, r);
    return {r.x + float(x0), r.y + float(top)};
  }
};

// Labels rows [y0, y0 + rows) x columns [xs, xs + cols) of the crop 255
// (nearer the lip window's median chroma) or 0 (nearer the skin window's);
// answers the summed chroma distance of the two medians.
float ColourBand(const MouthFrame& f, int y0, int rows, int xs, int cols, int z, int yA, int yB,
                 std::vector<float>& map) {
  // Cells start as skin, so columns skipped below and rows outside the crop read as skin in the
  // later walks.
  map.assign(size_t(rows) * size_t(cols), 0.0f);
  // Moves a window that overhangs the crop instead of shrinking it: with H 40 and z 10, a start of
  // 35 becomes 29. A window taller than the crop starts at 0 and is clipped by the median call.
  auto clampY = [&](int y) {
    if (y < 0) y = 0;
    if (y + z >= f.H) y = f.H - z - 1;
    return std::max(y, 0);
  };
  yA = clampY(yA);
  yB = clampY(yB);
  float distance = 0;
  for (int x = xs; x < xs + cols; ++x) {
    // The windows are centred on the column. A skipped column adds no distance but still counts in
    // the caller's divisor, which lowers the mean.
    const int edge = x - (z >> 1);
    if (edge < 0 || edge >= f.W) continue;
    // Three floats suffice because the turned image is made with three channels; the median call
    // writes one value per channel.
    float mA[3], mB[3];
    QvRect lip{edge, yA, z, z}, skin{edge, yB, z, z};
    extract_median_color_from_region(f.image.get(), lip, mA);
    extract_median_color_from_region(f.image.get(), skin, mB);
    // Index 0, the luma, is left out, so a mere difference in brightness does not separate lip
    // from skin.
    distance += std::sqrt((mA[1] - mB[1]) * (mA[1] - mB[1]) + (mA[2] - mB[2]) * (mA[2] - mB[2]));
    if (x >= f.W) continue;
    for (int y = std::max(y0, 0); y < std::min(y0 + rows, f.H); ++y) {
      const float* p = FloatPixel(f.image.get(), x, y);
      const float toLip = (p[1] - mA[1]) * (p[1] - mA[1]) + (p[2] - mA[2]) * (p[2] - mA[2]);
      const float toSkin = (p[1] - mB[1]) * (p[1] - mB[1]) + (p[2] - mB[2]) * (p[2] - mB[2]);
      map[size_t(y - y0) * size_t(cols) + size_t(x - xs)] = toLip < toSkin ? 255.0f : 0.0f;
    }
  }
  return distance;
}

// An odd size gives the median window a centre pixel: 4 becomes 5, 0 becomes 1.
int OddFilter(int n) { return n % 2 == 0 ? n + 1 : n; }

// The band is h rows high and centred on point 27, with the lip window about its top row and the
// skin window about h / 2 below the point. For h 20 and r.y 50 the band is rows 40 to 59, the lip
// window 35 to 44 and the skin window 55 to 64.
bool SearchLowerLip(const MouthFrame& f, SB_FaceAlignData& a, float L, float h) {
  const FY_Point32f r = f.Into(a.points[27]);
  int v = Trunc(h);
  const int M = Trunc(r.y - 0.5 * h);
  if (M + v > f.H) v = f.H - M;
  const int N = OddFilter(Trunc(0.25 * v)), o = N >> 1;
  // The band is widened by o columns on both sides, which the filter then blanks. With L 100, r.x
  // 60 and N 5 it has 15 columns from 53, and the outermost usable ones are 55 and 65, five pixels
  // either side of the point.
  const float xl = r.x - 0.05f * L;
  const int xs = Trunc(xl - float(o));
  const int P = Trunc((0.05f * L - xl) + r.x + float(N));
  // Must come before the map is sized, as a negative count would turn into a huge size_t. The last
  // test demands at least one row inside the filter's border.
  if (v <= 0 || P <= 0 || v <= 2 * o) return false;
  const int z = Trunc(0.5 * h);
  const int yA = M - (z >> 1), yB = Trunc(0.5 * h + r.y) - (z >> 1);
  std::vector<float> map;
  const float D = ColourBand(f, M, v, xs, P, z, yA, yB, map);
  median_filter(map.data(), map.data(), P, v, N);
  if (D / float(P) < kSeparation) return false;
  // Goes down from the lip side to the first skin label, ignoring the top fifth, where a stray
  // skin label would put the edge too high. For v 20 the first row accepted is 5; without a hit
  // the answer is v - o, just past the filtered rows.
  auto walk = [&](int column) {
    for (int i = o; i <= v - o - 1; ++i)
      if (map[size_t(i) * size_t(P) + size_t(column)] == 0.0f && float(i) > 0.2f * float(v)) return i;
    return v - o;
  };
  const int i = walk(o), j = walk(P - o - 1);
  a.points[40] = f.Back(float(xs + o), float(M + i));
  a.points[39] = f.Back(float(xs + P - o - 1), float(M + j));
  return true;
}

// The mean index of the columns of [from, to] where pr is extreme.
float ExtremeColumn(const std::vector<float>& pr, int from, int to, bool lowest) {
  // The clipping keeps both ends inside pr; a range left empty answers its clamped start instead
  // of dividing by zero.
  from = std::max(from, 0);
  to = std::min(to, int(pr.size()) - 1);
  if (from > to) return float(std::max(from, 0));
  float best = pr[size_t(from)];
  for (int c = from; c <= to; ++c) best = lowest ? std::min(best, pr[size_t(c)]) : std::max(best, pr[size_t(c)]);
  double sum = 0;
  int count = 0;
  // Columns of 0 and 255 labels often tie, so the tied indices are averaged: 4, 5 and 6 give 5,
  // while 4 and 5 give 4.5. The exact comparison holds because best is itself one of the values.
  for (int c = from; c <= to; ++c)
    if (pr[size_t(c)] == best) sum += c, ++count;
  return float(sum / count);
}

// The band reaches a columns left and b columns right of point 23 and is 1.5 g rows high, centred
// on it. Lengths measured in the image serve in the crop too, since turning keeps them.
bool SearchUpperLip(const MouthFrame& f, SB_FaceAlignData& al, float g) {
  const FY_Point32f* p = al.points;
  const double quarter = 0.25 * double(Distance(p[18], p[20]));
  int a = Trunc(std::min(quarter, 0.5 * double(Distance(p[22], p[23]))));
  int b = Trunc(std::min(quarter, 0.5 * double(Distance(p[23], p[25]))));
  if (a == 0) a = 1;
  if (b == 0) b = 1;
  if (a < 0 || b < 0) return false;
  const int S = a + b;
  int U = Trunc(1.5 * g);
  if (U == 0) U = 1;
  if (U < 0) return false;
  const FY_Point32f r = f.Into(p[23]);
  const int y0 = Trunc(r.y) - (U >> 1), xs = Trunc(r.x) - a;
  const int z = Trunc(0.5 * g);
  // The lip window is centred g / 2 below point 23, the skin window a third of the way toward
  // point 21 above it. For g 20, r.y 50 and a distance of 30 they start at rows 55 and 35.
  const int yA = Trunc(0.5 * g + r.y) - (z >> 1);
  const int yB = Trunc(r.y - 0.33 * double(Distance(p[23], p[21]))) - (z >> 1);
  std::vector<float> map;
  const float D = ColourBand(f, y0, U, xs, S, z, yA, yB, map);
  const int K = OddFilter(Trunc(0.5 * U)), k = K >> 1;
  median_filter(map.data(), map.data(), S, U, K);
  if (D / float(S) < kSeparation) return false;

  // Each sum is 255 times the lip rows of its column, so the dip is where the sum is lowest and
  // the peaks are where it is highest.
  std::vector<float> pr(size_t(S), 0.0f);
  for (int y = 0; y < U; ++y)
    for (int c = 0; c < S; ++c) pr[size_t(c)] += map[size_t(y) * size_t(S) + size_t(c)];
  // The peak ranges keep clear of the dip and of the k columns the filter blanked. With a and b 20
  // and k 7, the left range is 7 to 14, the dip's 18 to 22 and the right 26 to 32. If leaving out
  // the border would empty a range, it runs to the band's edge instead.
  const int rightFrom = Trunc(a + 0.3 * b);
  const int rightTo = rightFrom > S - k - 1 ? S - 1 : S - k - 1;
  const int leftTo = Trunc(0.7 * a);
  const int leftFrom = k > leftTo ? 0 : k;
  const float cd = ExtremeColumn(pr, Trunc(0.9 * a), Trunc(a + 0.1 * b), true);
  float cr = ExtremeColumn(pr, rightFrom, rightTo, false);
  float cl = ExtremeColumn(pr, leftFrom, leftTo, false);
  SymmetricPeakColumns(cl, cd, cr, k, S);

  // Upwards from the band's lower rows to the first skin label in its
  // upper 80 %.
  auto walk = [&](float column, int otherwise) {
    // The column may be a mean or a mirrored position, so it is truncated and clamped before it
    // indexes the map.
    const int c = std::clamp(Trunc(column), 0, S - 1);
    for (int y = U - k - 1; y >= k; --y)
      if (map[size_t(y) * size_t(S) + size_t(c)] == 0.0f && float(y) < 0.8f * float(U)) return y;
    return otherwise;
  };
  // Without a hit the dip gets 0, which loses to the other candidate in the maximum below; a peak
  // gets k - 1, the row just above the last one tested.
  const int yd = walk(cd, 0);
  int yr = walk(cr, k - 1), yl = walk(cl, k - 1);
  // A peak within the blanked border columns has no labels to walk, so it borrows the other peak's
  // row.
  if (cl < float(k)) yl = yr;
  if (cr >= float(S - k)) yr = yl;
  SymmetricPeakRows(yl, yr, U);
  const int m = std::min(yr, yl);
  const float r24 = f.Into(p[24]).y - float(y0);
  // Puts the dip at least 30 % of the way from the higher peak to point 24: with m 10 and r24 20
  // that is row 13, so a found row of 11 gives 13 and one of 15 stays.
  const int dip = std::max(m + Trunc(0.3 * (double(r24) - m)), yd);
  al.points[23] = f.Back(float(xs) + cd, float(y0 + dip));
  al.points[37] = f.Back(float(xs) + cr, float(y0 + yr));
  al.points[38] = f.Back(float(xs) + cl, float(y0 + yl));
  return true;
}

void Proportional(SB_FaceAlignData& a, float theta, float L, float g) {
  interpolate_top_points(a, theta, L, g);
  interpolate_bottom_points(a, theta, L);
  interpolate_upper_points(a);
}

void ReportImage(const char* name, const QvImage* image) {
  std::printf("[SkinBeautify] refine_lip_alignment(): create %s failed\n", name);
  if (image == nullptr)
    std::printf("[SkinBeautify] refine_lip_alignment(): %s is NULL\n", name);
  else
    std::printf("[SkinBeautify] refine_lip_alignment(): %s->imageData is NULL\n", name);
}

}  // namespace

// With y pointing down, a positive angle turns +x toward +y: (1, 0) about the origin by 90 degrees
// gives (0, 1). Both offsets are taken before result is written, so result may be the same object
// as p.
void rotate_point(const FY_Point32f& c, const FY_Point32f& p, float angle, FY_Point32f& result) {
  const double cs = std::cos(double(angle)), sn = std::sin(double(angle));
  const double x = double(p.x) - c.x, y = double(p.y) - c.y;
  result.x = float(double(c.x) + cs * x - sn * y);
  result.y = float(double(c.y) + sn * x + cs * y);
}

void interpolate_bottom_points(SB_FaceAlignData& a, float theta, float L) {
  const FY_Point32f c = a.points[27];
  rotate_point(c, {c.x + 0.05f * L, c.y}, theta, a.points[39]);
  rotate_point(c, {c.x - 0.05f * L, c.y}, theta, a.points[40]);
}

// The centre is a copy, so the peaks are measured from point 23 as it was before being lowered.
// For L 100 and g 20 it drops by 4, and the peaks lie 10 to either side and 3 above its old place.
// A second call would lower it again.
void interpolate_top_points(SB_FaceAlignData& a, float theta, float L, float g) {
  const FY_Point32f c = a.points[23];
  rotate_point(c, {c.x, c.y + 0.2f * g}, theta, a.points[23]);
  rotate_point(c, {c.x + 0.1f * L, c.y - 0.15f * g}, theta, a.points[37]);
  rotate_point(c, {c.x - 0.1f * L, c.y - 0.15f * g}, theta, a.points[38]);
}

void interpolate_upper_points(SB_FaceAlignData& a) {
  const FY_Point32f* p = a.points;
  a.points[41] = {(p[22].x + p[38].x) / 2, (p[22].y + p[38].y) / 2};
  a.points[42] = {(p[25].x + p[37].x) / 2, (p[25].y + p[37].y) / 2};
}

// The farther peak stays and the nearer is moved out to match: a dip at 20 with peaks at 10 and 35
// gives 15 / 10 = 1.5, so the left goes to 5. If one peak coincides with the dip the quotient is
// infinite and it is moved; if both do, it is NaN and nothing changes.
void SymmetricPeakColumns(float& cl, float cd, float& cr, int k, int S) {
  if ((cr - cd) / (cd - cl) > 1.2f) {
    cl = cd - (cr - cd);
    if (cl < 0) cl = float(k);
  } else if ((cd - cl) / (cr - cd) > 1.2f) {
    cr = cd + (cd - cl);
    if (cr >= float(S)) cr = float(S - k - 1);
  }
}

// Rows found by the walk lie above U, so neither divisor is zero. With U 30 and rows 10 and 15 the
// heights are 20 and 15, a ratio of 1.33, and the first row becomes 15.
void SymmetricPeakRows(int& yl, int& yr, int U) {
  if (float(U - yl) / float(U - yr) > 1.2f)
    yl = yr;
  else if (float(U - yr) / float(U - yl) > 1.2f)
    yr = yl;
}

void extract_median_color_from_region(QvImage* image, QvRect& rect, float* out) {
  if (out == nullptr) return;
  const int channels = image != nullptr ? std::max(image->channels, 0) : 0;
  // out needs room for one float per channel. It is cleared first, so the early returns below
  // leave zeros.
  for (int c = 0; c < channels; ++c) out[c] = 0;
  if (image == nullptr || image->imageData == nullptr || (image->depth != 8 && image->depth != 32)) return;
  const int x0 = std::max(rect.x, 0), y0 = std::max(rect.y, 0);
  // The sum is formed in 64 bits so that a large rectangle cannot overflow before it is clipped.
  const int x1 = int(std::min<int64_t>(int64_t(rect.x) + rect.width, image->width));
  const int y1 = int(std::min<int64_t>(int64_t(rect.y) + rect.height, image->height));
  if (x0 >= x1 || y0 >= y1) return;
  std::vector<float> values(size_t(x1 - x0) * size_t(y1 - y0));
  for (int c = 0; c < channels; ++c) {
    size_t n = 0;
    for (int y = y0; y < y1; ++y) {
      const unsigned char* row = image->imageData + int64_t(image->rowStride) * y;
      for (int x = x0; x < x1; ++x)
        values[n++] = image->depth == 8 ? float(row[int64_t(x) * channels + c])
                                        : reinterpret_cast<const float*>(row)[int64_t(x) * channels + c];
    }
    std::nth_element(values.begin(), values.begin() + int64_t(n >> 1), values.end());
    out[c] = values[n >> 1];
  }
}

void median_filter(float* src, float* dst, int width, int height, int size) {
  if (src == nullptr || dst == nullptr || width <= 0 || height <= 0) return;
  const size_t count = size_t(width) * size_t(height);
  std::vector<float> copy;
  const float* in = src;
  // dst is cleared before filtering, so an in-place call must read from a copy.
  if (src == dst) {
    copy.assign(src, src + count);
    in = copy.data();
  }
  std::fill(dst, dst + count, 0.0f);
  if (size < 1) size = 1;
  const int d = size >> 1;
  std::vector<float> window(size_t(size) * size_t(size));
  for (int y = d; y < height - d; ++y)
    for (int x = d; x < width - d; ++x) {
      size_t n = 0;
      for (int j = -d; j < size - d; ++j)
        for (int i = -d; i < size - d; ++i) window[n++] = in[size_t(y + j) * size_t(width) + size_t(x + i)];
      // On 0 and 255 labels this is a majority vote: at size 5 a cell becomes 255 when at least 13
      // of its 25 cells are.
      std::nth_element(window.begin(), window.begin() + int64_t(n >> 1), window.end());
      dst[size_t(y) * size_t(width) + size_t(x)] = window[n >> 1];
    }
}

void refine_lip_alignment(SB_FaceAlignData& align, QvImage* colour) {
  const FY_Point32f* p = align.points;
  // The arctangent of the slope stays within a quarter turn either way. Corners at (100, 200) and
  // (200, 210) give 0.1, about 5.7 degrees; corners in one column but at different heights give a
  // quarter turn.
  const float quotient = (p[25].y - p[22].y) / (p[25].x - p[22].x);
  // Coinciding corners give 0 / 0: the mouth is taken as level.
  const float theta = std::isnan(quotient) ? 0.0f : std::atan(quotient);
  const float degrees = float(double(theta) / 3.1415926 * 180.0);
  const float L = Distance(p[25], p[22]), g = Distance(p[23], p[24]), h = Distance(p[26], p[27]);
  if (colour == nullptr || colour->imageData == nullptr || colour->width <= 0 || colour->height <= 0 ||
      colour->depth != 8 || colour->channels < 3) {
    Proportional(align, theta, L, g);
    return;
  }

  MouthFrame f;
  f.theta = theta;
  // The crop runs from midway between points 31 and 22 to midway between 35 and 25, x1 exclusive,
  // and is held inside the image.
  f.x0 = std::max(Trunc(double(p[31].x) + p[22].x) >> 1, 0);
  const int x1 = std::min(Trunc(double(p[35].x) + p[25].x) >> 1, colour->width);
  // The top is 2 g above point 26, or the higher of points 18 and 20 if that lies further up,
  // leaving room for the skin window over the lip.
  int top = Trunc(double(p[26].y) - g - g);
  if (top <= 0) top = 0;
  top = std::max(std::min(top, Trunc(std::min(p[20].y, p[18].y))), 0);
  f.top = top;
  const int bottom = std::min(Trunc(std::max(double(p[28].y), double(p[27].y) + 2.0 * h)), colour->height - 1);
  const int width = x1 - f.x0, height = bottom - top;
  // An empty region yields a null crop and so takes the same fallback as a failed allocation.
  QvImagePtr crop(width > 0 && height > 0 ? engutil::qvCreateImage({width, height}, 32, 3) : nullptr);
  if (!crop || crop->imageData == nullptr) {
    ReportImage("p_face_roi_image", crop.get());
    Proportional(align, theta, L, g);
    return;
  }
  const int ch = colour->channels;
  for (int v = 0; v < height; ++v) {
    const unsigned char* row = colour->imageData + int64_t(colour->rowStride) * (top + v) + int64_t(f.x0) * ch;
    float* out = reinterpret_cast<float*>(crop->imageData + int64_t(crop->rowStride) * v);
    for (int u = 0; u < width; ++u, row += ch, out += 3) {
      const double c0 = row[0], c1 = row[1], c2 = row[2];
      out[0] = float(0.299 * c0 + 0.587 * c1 + 0.114 * c2);
      out[1] = float(0.595716 * c0 - 0.274453 * c1 - 0.321263 * c2);
      out[2] = float(0.211456 * c0 - 0.522591 * c1 + 0.311135 * c2);
    }
  }

  // The same pivot goes into the rotation's shifts and into Into and Back; if they differed, found
  // points would land beside the lip.
  f.cx = float(width >> 1);
  f.cy = float(height >> 1);
  engutil::QvSize canvas{};
  double xShift = 0, yShift = 0;
  engutil::ippiGetEnlargeRotateCenterInfo(canvas, xShift, yShift, engutil::qvGetImageROI(crop.get()), degrees,
                                          f.cx, f.cy);
  f.image.reset(canvas.width > 0 && canvas.height > 0 ? engutil::qvCreateImage(canvas, 32, 3) : nullptr);
  if (!f.image || f.image->imageData == nullptr) {
    ReportImage("p_rotated_face_roi_image", f.image.get());
    Proportional(align, theta, L, g);
    return;
  }
  // The rotation writes just the pixels that the turned crop covers, so the canvas corners need a
  // defined value beforehand.
  std::memset(f.image->imageData, 0, size_t(f.image->rowStride) * size_t(canvas.height));
  ippiRotate_32f_C3R(reinterpret_cast<const Ipp32f*>(crop->imageData), IppiSize{width, height}, crop->rowStride,
                     IppiRect{0, 0, width, height}, reinterpret_cast<Ipp32f*>(f.image->imageData),
                     f.image->rowStride, IppiRect{0, 0, canvas.width, canvas.height}, degrees, xShift, yShift,
                     IPPI_INTER_LINEAR);
  crop.reset();
  f.W = canvas.width;
  f.H = canvas.height;
  // Half of the canvas growth on each axis: 100 columns in a canvas of 130 give 15. Into and Back
  // need both margins, so they are set before the searches.
  f.dx = (f.W - width) >> 1;
  f.dy = (f.H - height) >> 1;

  // Each lip falls back on its own, so one with poor colour contrast does not discard the other's
  // result.
  if (!SearchLowerLip(f, align, L, h)) interpolate_bottom_points(align, theta, L);
  if (!SearchUpperLip(f, align, g)) interpolate_top_points(align, theta, L, g);
  f.image.reset();
  interpolate_upper_points(align);
}

}  // namespace VX_SKIN_NS
}  // namespace skin
