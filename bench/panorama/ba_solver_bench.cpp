// The panorama bundle adjustment's sparse solver against OpenCV's dense
// cv::LMSolver on one synthetic rotation-only problem: cameras turned by a
// rotation vector (3 parameters, the first camera held fixed), points as 3D
// directions (3 parameters), each seen by 2 to 5 cameras, two projected
// values per sighting, a perturbed start. Both sides evaluate the same
// model and the same per-sighting derivative blocks (central differences);
// OpenCV gets them as one dense Jacobian over the free parameters. One
// thread both sides (cv::setNumThreads(1)); 30 cameras and 3000 points
// where BENCH_FULL is set (the dense side then needs several gigabytes and
// minutes), else 4 and 40. Counters: the median milliseconds of each of
// 5 runs, the final root-mean-square errors, and the ratio ours / OpenCV.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include "panorama/geometry/bundleadjust/BA_Solver.h"

namespace {

// Parameters per camera, parameters per point and values per sighting. Rotate and Derivatives have
// 3 and 2 written into their loops and arrays, so changing these constants alone is not enough.
constexpr int kC = 3, kP = 3, kD = 2;
constexpr double kFocal = 500;

// Unset, empty and exactly "0" mean the small problem; any other text, even "false", selects the
// full one.
bool FullSize() {
  const char* v = std::getenv("BENCH_FULL");
  return v && *v && std::strcmp(v, "0") != 0;
}

// Y = R(r) X by Rodrigues' formula.
void Rotate(const double* r, const double* x, double* y) {
  const double theta = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
  // The axis r / theta is undefined at zero rotation, which camera 0 has. Here y = x + r cross x,
  // the first-order form, whose error is of order theta squared.
  if (theta < 1e-12) {
    y[0] = x[0] + r[1] * x[2] - r[2] * x[1];
    y[1] = x[1] + r[2] * x[0] - r[0] * x[2];
    y[2] = x[2] + r[0] * x[1] - r[1] * x[0];
    return;
  }
  const double k[3] = {r[0] / theta, r[1] / theta, r[2] / theta};
  const double c = std::cos(theta), s = std::sin(theta);
  const double kx = k[0] * x[0] + k[1] * x[1] + k[2] * x[2];
  const double cross[3] = {k[1] * x[2] - k[2] * x[1], k[2] * x[0] - k[0] * x[2], k[0] * x[1] - k[1] * x[0]};
  for (int t = 0; t < 3; ++t) y[t] = x[t] * c + cross[t] * s + k[t] * kx * (1 - c);
}

// The depth y[2] must not be zero. The length of x cancels in the division, so one of each point's
// three parameters has no effect on the result and only the solvers' damping settles it.
void Project(const double* r, const double* x, double* uv) {
  double y[3];
  Rotate(r, x, y);
  uv[0] = kFocal * y[0] / y[2];
  uv[1] = kFocal * y[1] / y[2];
}

// d(uv)/d(r) (2 x 3) then d(uv)/d(x) (2 x 3), row-major, by central
// differences.
void Derivatives(const double* r, const double* x, double* a, double* b) {
  const double h = 1e-6;
  for (int q = 0; q < 3; ++q) {
    double rp[3] = {r[0], r[1], r[2]}, rm[3] = {r[0], r[1], r[2]};
    double xp[3] = {x[0], x[1], x[2]}, xm[3] = {x[0], x[1], x[2]};
    rp[q] += h, rm[q] -= h, xp[q] += h, xm[q] -= h;
    double up[2], um[2];
    Project(rp, x, up);
    Project(rm, x, um);
    // Parameter q fills column q of both blocks, so each pass of the loop writes one entry in each
    // row.
    for (int d = 0; d < 2; ++d) a[d * 3 + q] = (up[d] - um[d]) / (2 * h);
    Project(r, xp, up);
    Project(r, xm, um);
    for (int d = 0; d < 2; ++d) b[d * 3 + q] = (up[d] - um[d]) / (2 * h);
  }
}

// The mask has one row of M flags per point. truth and start hold M cameras of kC values followed
// by N points of kP values; measured holds kD values per sighting, in the order of pairImage and
// pairPoint.
struct Problem {
  int M, N;
  std::vector<char> mask;
  std::vector<int> pairImage, pairPoint;  // by measurement index
  std::vector<double> truth, start, measured;
};

Problem Make(int M, int N) {
  Problem pb{M, N, std::vector<char>(size_t(M) * N, 0), {}, {}, {}, {}, {}};
  // The fixed seed gives the same problem on every call with the same sizes.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1, 1);
  pb.truth.resize(size_t(M) * kC + size_t(N) * kP);
  for (int j = 0; j < M; ++j) {
    pb.truth[j * kC + 0] = j == 0 ? 0 : 0.05 * u(rng);
    pb.truth[j * kC + 1] = j == 0 ? 0 : 0.6 * j / M + 0.02 * u(rng);
    pb.truth[j * kC + 2] = j == 0 ? 0 : 0.05 * u(rng);
  }
  for (int i = 0; i < N; ++i) {
    // first stays at or below M - 2 when M is at least 2, so a point has two sightings or more:
    // with M = 4 and first = 2, a draw of 5 is cut to 2. The max keeps the modulus from being zero
    // when M is 1.
    const int first = int(rng() % unsigned(std::max(M - 1, 1)));
    const int seen = std::min(2 + int(rng() % 4u), M - first);
    double* x = &pb.truth[size_t(M) * kC + size_t(i) * kP];
    // Straight ahead of its first camera, turned with it.
    const double local[3] = {0.3 * u(rng), 0.3 * u(rng), 1.0};
    // The negated vector is the inverse rotation, so camera `first` sees exactly `local`: depth 1
    // and image coordinates within 500 * 0.3 = 150 of zero.
    const double back[3] = {-pb.truth[first * kC], -pb.truth[first * kC + 1], -pb.truth[first * kC + 2]};
    Rotate(back, local, x);
    for (int s = 0; s < std::max(seen, 1); ++s) pb.mask[size_t(i) * M + first + s] = 1;
  }
  // Points run outside and cameras inside. This order defines measurement index k, which measured,
  // Model and Jacobian all share.
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < M; ++j)
      if (pb.mask[size_t(i) * M + j]) pb.pairImage.push_back(j), pb.pairPoint.push_back(i);
  for (size_t k = 0; k < pb.pairImage.size(); ++k) {
    double uv[2];
    Project(&pb.truth[pb.pairImage[k] * kC], &pb.truth[size_t(M) * kC + pb.pairPoint[k] * kP], uv);
    pb.measured.push_back(uv[0]);
    pb.measured.push_back(uv[1]);
  }
  // The measurements carry no noise, so the error is zero at truth. Camera 0 stays unperturbed
  // because turning all cameras and points together would leave every projection unchanged; it
  // pins that freedom.
  pb.start = pb.truth;
  for (size_t t = kC; t < pb.start.size(); ++t) pb.start[t] += 0.01 * u(rng);
  return pb;
}

void Model(double* p, panorama::SparseMatrix*, int*, int*, double* out, void* data) {
  const Problem& pb = *static_cast<const Problem*>(data);
  for (size_t k = 0; k < pb.pairImage.size(); ++k)
    Project(&p[pb.pairImage[k] * kC], &p[size_t(pb.M) * kC + pb.pairPoint[k] * kP], out + 2 * k);
}

void Jacobian(double* p, panorama::SparseMatrix*, int*, int*, double* out, void* data) {
  const Problem& pb = *static_cast<const Problem*>(data);
  for (size_t k = 0; k < pb.pairImage.size(); ++k) {
    // Each sighting takes 12 doubles, the 2 x 3 camera block and then the 2 x 3 point block, so
    // sighting 2 starts at 24. Blocks for camera 0 are written as well.
    double* block = out + k * kD * (kC + kP);
    Derivatives(&p[pb.pairImage[k] * kC], &p[size_t(pb.M) * kC + pb.pairPoint[k] * kP], block, block + kD * kC);
  }
}

// The mean runs over single u and v values, not over sightings. The const_casts only satisfy
// Model's signature, as Model reads p and the problem without writing them.
double Rms(const Problem& pb, const double* p) {
  std::vector<double> h(pb.measured.size());
  Model(const_cast<double*>(p), nullptr, nullptr, nullptr, h.data(), const_cast<Problem*>(&pb));
  double s = 0;
  for (size_t t = 0; t < h.size(); ++t) s += (h[t] - pb.measured[t]) * (h[t] - pb.measured[t]);
  return std::sqrt(s / double(h.size()));
}

// The free parameters (all but camera 0) as one dense problem.
class DenseCallback : public cv::LMSolver::Callback {
 public:
  explicit DenseCallback(const Problem& pb) : m_pb(pb) {}
  bool compute(cv::InputArray param, cv::OutputArray err, cv::OutputArray J) const override {
    const cv::Mat x = param.getMat();
    std::vector<double> p(m_pb.truth.size());
    // The solver's vector lacks camera 0, so its values come from start and the free parameters
    // follow from index kC.
    std::copy(m_pb.start.begin(), m_pb.start.begin() + kC, p.begin());
    for (int t = 0; t < x.rows; ++t) p[kC + t] = x.at<double>(t);
    const int rows = int(m_pb.measured.size());
    err.create(rows, 1, CV_64F);
    cv::Mat e = err.getMat();
    std::vector<double> h(rows);
    Model(p.data(), nullptr, nullptr, nullptr, h.data(), const_cast<Problem*>(&m_pb));
    // Model minus measurement, so that the derivatives of the projection are the derivatives of
    // the error without a sign change.
    for (int r = 0; r < rows; ++r) e.at<double>(r) = h[r] - m_pb.measured[r];
    if (J.needed()) {
      J.create(rows, x.rows, CV_64F);
      cv::Mat j = J.getMat();
      // Each row gets at most six entries below, and create does not clear the memory.
      j.setTo(0);
      for (size_t k = 0; k < m_pb.pairImage.size(); ++k) {
        double a[6], b[6];
        const int image = m_pb.pairImage[k], point = m_pb.pairPoint[k];
        Derivatives(&p[image * kC], &p[size_t(m_pb.M) * kC + point * kP], a, b);
        for (int d = 0; d < kD; ++d) {
          double* row = j.ptr<double>(int(2 * k + d));
          // Camera 0 has no columns, which shifts the others down by kC. With 4 cameras, camera 1
          // starts at column 0 and point 0 at column 9.
          if (image > 0)
            for (int c = 0; c < kC; ++c) row[(image - 1) * kC + c] = a[d * kC + c];
          for (int q = 0; q < kP; ++q) row[(m_pb.M - 1) * kC + point * kP + q] = b[d * kP + q];
        }
      }
    }
    return true;
  }

 private:
  // Held by reference, so the problem must outlive the callback.
  const Problem& m_pb;
};

double Seconds(const std::chrono::steady_clock::time_point& t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Needs at least one value. It takes a copy because nth_element reorders; of 5 values it returns
// the third smallest.
double Median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

void BM_BundleAdjust(benchmark::State& state) {
  const bool full = FullSize();
  const Problem pb = Make(full ? 30 : 4, full ? 3000 : 40);
  const int saved = cv::getNumThreads();
  cv::setNumThreads(1);
  std::vector<double> ours, theirs;
  double oursRms = 0, cvRms = 0;
  for (auto _ : state) {
    // Fresh copies in each iteration, since the solver gets writable pointers and leaves its
    // result in p.
    std::vector<double> p = pb.start;
    std::vector<char> mask = pb.mask;
    std::vector<double> x = pb.measured;
    auto t0 = std::chrono::steady_clock::now();
    panorama::BA_Solver solver;
    solver.Solve(pb.N, 0, pb.M, 1, kC, kP, mask.data(), p.data(), x.data(), kD, Model, Jacobian,
                 const_cast<Problem*>(&pb), 100, 1e-3, 1e-10);
    ours.push_back(Seconds(t0));
    oursRms = Rms(pb, p.data());

    cv::Mat q(int(pb.start.size()) - kC, 1, CV_64F);
    for (int t = 0; t < q.rows; ++t) q.at<double>(t) = pb.start[kC + t];
    // As on the other side, the clock covers building the solver but not preparing the start
    // vector or computing the error.
    t0 = std::chrono::steady_clock::now();
    cv::Ptr<cv::LMSolver> lm = cv::LMSolver::create(cv::makePtr<DenseCallback>(pb), 100, 1e-10);
    lm->run(q);
    theirs.push_back(Seconds(t0));
    std::vector<double> r = pb.start;
    for (int t = 0; t < q.rows; ++t) r[kC + t] = q.at<double>(t);
    cvRms = Rms(pb, r.data());
  }
  // The thread count is a process-wide OpenCV setting, so the earlier value is put back.
  cv::setNumThreads(saved);
  const double a = Median(ours), b = Median(theirs);
  state.counters["cameras"] = pb.M;
  state.counters["points"] = pb.N;
  state.counters["threads"] = 1;
  state.counters["ours_ms"] = a * 1e3;
  state.counters["opencv_ms"] = b * 1e3;
  state.counters["ours_rms"] = oursRms;
  state.counters["opencv_rms"] = cvRms;
  // Below 1 means the engine's solver took less time.
  state.counters["ratio_cv"] = b > 0 ? a / b : 0;
}

}  // namespace

// The time the framework reports covers both solvers and the untimed steps together; the counters
// hold the separate figures.
BENCHMARK(BM_BundleAdjust)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
