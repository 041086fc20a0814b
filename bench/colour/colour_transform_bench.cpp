// sRGB to an Adobe RGB (1998)-compatible space and back, 8-bit BGRA, through
// the staged colour manager (Kernel/Photo/VxColorManagement.so,
// ApplyColorTransform) against lcms2's cmsDoTransform with an sRGB profile
// and a matrix-shaper profile of the same primaries and a 2.2 curve, on the
// benchmarks' photo (24 megapixels under BENCH_FULL, a hundredth otherwise).
// Both sides convert on the calling thread: the manager keeps its transform
// there and cmsDoTransform has no threads, so the figures at one core and at
// several (taskset) differ only by the machine's load; each side's thread
// count is printed. The sides alternate, the one that goes first taking
// turns. Each leg's output is compared with lcms2's in the colour channels:
// the curves and white adaptation differ a little, and the manager keeps the
// high byte of its 16-bit result where lcms2 rounds, so ours lies about half
// a level lower a leg: within 3 levels and 1 on average after the first
// leg, 5 and 1.5 after the second. Counters: each side's median round trip in milliseconds with its
// spread, ours over lcms2's, the threads.
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "BenchTiming.h"
#include "PhotoLikePicture.h"
#include "colour/ColorManager.h"
#include "colour/ColorManagerPlugin.h"

using retouchbench::Contender;

namespace {

const int kW = retouchbench::kPictureWidth, kH = retouchbench::kPictureHeight;

const cv::Mat& Picture8() {
  static const cv::Mat bytes = [] {
    cv::Mat m;
    retouchbench::Photo().picture.convertTo(m, CV_8U, 1.0 / 257);
    return m;
  }();
  return bytes;
}

// The staged manager, opened as the colour module opens it.
struct Manager {
  Manager() {
    const std::string path = std::string(VX_BENCH_APP_DIR) + "/Kernel/Photo/VxColorManagement.so";
    lib = colourplugin::Open(path.c_str());
    if (!lib) return;
    auto create = colourplugin::Factory(lib);
    destroy = colourplugin::Deleter(lib);
    if (create && destroy) manager = create(false);
  }
  ~Manager() {
    if (manager) destroy(manager);
    colourplugin::Close(lib);
  }
  void* lib = nullptr;
  DeleteColorMGRInstanceFn destroy = nullptr;
  VxColorManager* manager = nullptr;
};

// A context over a BGRA matrix's rows.
struct Context {
  Context(cv::Mat& m, int space) : rows(size_t(m.rows)) {
    for (int y = 0; y < m.rows; ++y) rows[size_t(y)] = m.ptr<BYTE>(y);
    ctx.nWidth = uint32_t(m.cols);
    ctx.nHeight = uint32_t(m.rows);
    ctx.nBytesPerPixel = 4;
    ctx.nStride = uint32_t(m.step);
    ctx.ppRows = rows.data();
    ctx.profile.nSpaceType = space;
    ctx.profile.bGamma = true;
  }
  std::vector<BYTE*> rows;
  VxImageContext ctx;
};

// lcms2's sRGB and an Adobe RGB (1998)-compatible matrix-shaper profile
// (D65 white, its primaries, a 2.2 curve), both ways between 8-bit BGRA.
struct Lcms {
  Lcms() {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE adobe = cmsCreateRGBProfile(&white, &primaries, curves);
    there = cmsCreateTransform(srgb, TYPE_BGRA_8, adobe, TYPE_BGRA_8, INTENT_PERCEPTUAL, 0);
    back = cmsCreateTransform(adobe, TYPE_BGRA_8, srgb, TYPE_BGRA_8, INTENT_PERCEPTUAL, 0);
    cmsFreeToneCurve(curve);
    cmsCloseProfile(srgb);
    cmsCloseProfile(adobe);
  }
  ~Lcms() {
    if (there) cmsDeleteTransform(there);
    if (back) cmsDeleteTransform(back);
  }
  // Row by row, as the rows of a matrix may be padded.
  static void Run(cmsHTRANSFORM t, const cv::Mat& in, cv::Mat& out) {
    cmsDoTransformLineStride(t, in.data, out.data, cmsUInt32Number(in.cols), cmsUInt32Number(in.rows),
                             cmsUInt32Number(in.step), cmsUInt32Number(out.step), 0, 0);
  }
  cmsHTRANSFORM there = nullptr, back = nullptr;
};

void CheckColours(benchmark::State& state, const char* name, const cv::Mat& a, const cv::Mat& b, double maxLevels,
                  double meanLevels) {
  cv::Mat ca, cb;
  cv::cvtColor(a, ca, cv::COLOR_BGRA2BGR);
  cv::cvtColor(b, cb, cv::COLOR_BGRA2BGR);
  retouchbench::CheckSame(state, name, ca, cb, maxLevels, meanLevels);
}

void RoundTrip(benchmark::State& state) {
  static Manager ours;
  static Lcms peer;
  if (!ours.manager || !peer.there || !peer.back) {
    state.SkipWithError("the staged colour manager or lcms2's transforms are missing");
    return;
  }
  const cv::Mat& src = Picture8();
  cv::Mat source = src.clone(), oursMid(kH, kW, CV_8UC4, cv::Scalar::all(255)), oursBack = oursMid.clone();
  cv::Mat peerMid = oursMid.clone(), peerBack = oursMid.clone();
  Context in(source, COLOR_SPACE_sRGB), mid(oursMid, COLOR_SPACE_AdobeRGB);
  Context midIn(oursMid, COLOR_SPACE_AdobeRGB), back(oursBack, COLOR_SPACE_sRGB);
  Contender oursSide, peerSide;
  bool ok = true;
  int round = 0;
  for (auto _ : state) {
    auto runOurs = [&] {
      oursSide([&] {
        ok = ours.manager->ApplyColorTransform(&in.ctx, &mid.ctx, false, false) == S_OK &&
             ours.manager->ApplyColorTransform(&midIn.ctx, &back.ctx, false, false) == S_OK && ok;
      });
    };
    auto runPeer = [&] {
      peerSide([&] {
        Lcms::Run(peer.there, source, peerMid);
        Lcms::Run(peer.back, peerMid, peerBack);
      });
    };
    if (round++ % 2) {
      runPeer();
      runOurs();
    } else {
      runOurs();
      runPeer();
    }
  }
  if (!ok) {
    state.SkipWithError("a transform failed");
    return;
  }
  CheckColours(state, "there", oursMid, peerMid, 3, 1);
  CheckColours(state, "back", oursBack, peerBack, 5, 1.5);
  retouchbench::ReportTime(state, "ours", oursSide);
  retouchbench::ReportTime(state, "lcms2", peerSide);
  state.counters["ratio"] = retouchbench::Ratio(oursSide, peerSide);
  state.counters["threads_ours"] = 1;
  state.counters["threads_lcms2"] = 1;
  state.counters["cores"] = retouchbench::UsableCores();
  state.SetLabel(retouchbench::Photo().name);
}

}  // namespace

BENCHMARK(RoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(retouchbench::kIterations);

int main(int argc, char** argv) { return retouchbench::RunBenchmarks(argc, argv); }
