// The composition of one stitched group: every record's photo fetched again
// from the host, tone-mapped, projected onto the equirectangular canvas and
// merged into it (the first one rendered pasted, every later one joined
// along a seam in its overlap with what is already drawn and blended across
// it), with a coverage mask of the drawn pixels and its reduced copy kept
// for the crop results.
//
// With an output larger than the working canvas every photo is projected a
// second time at the output scale; the seam is still searched on the
// working canvas only and carried to the output scale. The plain pastes of
// the diagnostic modes reach the output canvas too, so the delivered image
// shows every photo in those modes as well.
//
// Every image made here is owned by a QvImagePtr: an allocation failure
// leaves as std::bad_alloc, which the render job turns into its failure
// notification, and nothing leaks on the way.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "panorama/engine/PanoramaProcess.h"
#include "panorama/geometry/ImageOps.h"

namespace panorama {

namespace {

bool IsColourOutput(const engutil::QvImage* image) {
  return image && image->imageData && image->depth == 8 && image->channels == 3 && image->width > 0 &&
         image->height > 0;
}

}  // namespace

void PanoramaProcess::ClearOutputRows(engutil::QvImage* image) {
  const size_t bytes = static_cast<size_t>(image->width) * static_cast<size_t>(image->channels);
  for (int64_t y = 0; y < image->height; ++y) std::memset(image->imageData + y * image->rowStride, 0, bytes);
}

engutil::QvImagePtr PanoramaProcess::ClearedRenderImage(int32_t width, int32_t height, int channels) {
  engutil::QvImagePtr image(qvCreateImageAndChkBuf(engutil::QvSize{width, height}, 8, channels));
  std::memset(image->imageData, 0, static_cast<size_t>(image->rowStride) * static_cast<size_t>(height));
  return image;
}

float PanoramaProcess::GroupLogAverageLightness(const std::vector<ImageInfo*>& images) {
  double sum = 0.0;
  for (const ImageInfo* image : images)
    sum += std::log(static_cast<double>(image->fMeanLightness) / 255.0 + 1e-6);
  return static_cast<float>(std::exp(sum / static_cast<double>(std::max<size_t>(images.size(), 1))));
}

void PanoramaProcess::GrowDrawnBox(SphericalROI& box, const SphericalROI& by) {
  box.fMinTheta = std::min(box.fMinTheta, by.fMinTheta);
  box.fMaxTheta = std::max(box.fMaxTheta, by.fMaxTheta);
  box.fMinPhi = std::min(box.fMinPhi, by.fMinPhi);
  box.fMaxPhi = std::max(box.fMaxPhi, by.fMaxPhi);
}

void PanoramaProcess::ToneMapRenderSource(engutil::QvImage* source, const ImageRenderingInfo& record, float key,
                                          float meanLight, float meanGammaGain) {
  if (m_setting.bNoToneMapping) return;
  PhotographicToneMappingWithParamOnL(source, source, record.fGain, key, meanLight, meanGammaGain, record.fGammaGain,
                                      meanGammaGain);
}

bool PanoramaProcess::ProjectRenderRecord(engutil::QvImage* source, const ImageRenderingInfo& record, float scale,
                                          const PanoramaSizeInfo& size, RecordProjection& projection) {
  GetBlendImageROI(record.sphericalROI, projection.rect, scale, size);
  // A box that gives no pixel at this scale has nothing to draw.
  if (projection.rect.width <= 0 || projection.rect.height <= 0) return false;
  // The projection clears both before it draws.
  const engutil::QvSize side{projection.rect.width, projection.rect.height};
  projection.picture.reset(qvCreateImageAndChkBuf(side, 8, 3));
  projection.mask.reset(qvCreateImageAndChkBuf(side, 8, 1));
  GetSphericalImageOnWorkers(source, projection.picture.get(), projection.mask.get(), record, projection.rect, scale);
  return true;
}

void PanoramaProcess::MergeAlongSeam(engutil::QvImage* cutMap, engutil::QvImage* canvas, engutil::QvImage* validMap,
                                     RecordProjection& projection, const engutil::QvRect& overlap,
                                     const PanoramaSizeInfo& size, bool cutOnly) {
  if (cutOnly)
    RenderNoBlendPanorama(canvas, projection.picture.get(), projection.mask.get(), cutMap, projection.rect, overlap,
                          size);
  else
    BlendCompositeSeam(cutMap, canvas, validMap, projection.picture.get(), projection.mask.get(), projection.rect,
                       overlap, size);
}

HRESULT PanoramaProcess::RenderSphericalPanorama() {
  if (IsCancelled()) return S_OK;
  engutil::QvImage* output = m_pPanoramaImage;
  // Every canvas is read as 8-bit B, G, R: any other output is refused
  // before a pixel is written.
  if (!IsColourOutput(output)) return E_FAIL;
  ClearOutputRows(output);

  const bool scaled = m_bOutputScaled;
  const bool pasteOnly = m_setting.bNoCutNoBlend;
  const bool cutOnly = m_setting.bNoBlend;
  // A render by steps leaves a picture of every seam and its blend.
  const bool stepPictures = m_setting.bSaveStepImages && !m_setting.bSkipVerification;

  // Canvases and coverage masks. Without an output scale the working
  // canvas is the output image itself.
  engutil::QvImagePtr ownWorking;
  if (scaled) ownWorking = ClearedRenderImage(m_sizeInfo.nWidth, m_sizeInfo.nHeight, 3);
  engutil::QvImage* working = scaled ? ownWorking.get() : output;
  engutil::QvImagePtr workingMask = ClearedRenderImage(m_sizeInfo.nWidth, m_sizeInfo.nHeight, 1);
  engutil::QvImagePtr outputMask;
  if (scaled) outputMask = ClearedRenderImage(output->width, output->height, 1);

  float meanLight = 0.0f;
  float meanGammaGain = 0.0f;
  ComputeToneMappingParameter(m_vecRenderInfo, &meanLight, &meanGammaGain);
  const float key = GroupLogAverageLightness(m_vSequenceImages);

  // The boxes of the records drawn so far; nothing drawn yet while it is
  // the inverted box.
  SphericalROI drawn = kEmptySphericalROI;
  bool anyDrawn = false;

  for (size_t index = 0; index < m_vecRenderInfo.size(); ++index) {
    ImageRenderingInfo& record = m_vecRenderInfo[index];
    if (IsCancelled()) break;
    RecordProjection work;
    RecordProjection out;
    {
      engutil::QvImagePtr source(GetPreprocesedImage(record, nullptr));
      if (!source || IsCancelled()) continue;
      ToneMapRenderSource(source.get(), record, key, meanLight, meanGammaGain);
      if (!ProjectRenderRecord(source.get(), record, m_fScale, m_sizeInfo, work)) continue;
      if (scaled) ProjectRenderRecord(source.get(), record, m_fOutputScale, m_outputSizeInfo, out);
    }  // the source goes before the merge
    if (IsCancelled()) break;
    const bool toOutput = scaled && out.picture;

    if (!anyDrawn) {
      // The first photo drawn is pasted whole, whichever record it is: a
      // first record the host could not deliver does not leave the others
      // without an overlap to join.
      PasteImageToPanoramaResult(working, work.picture.get(), work.rect, m_sizeInfo);
      if (toOutput) PasteImageToPanoramaResult(output, out.picture.get(), out.rect, m_outputSizeInfo);
    } else if (pasteOnly) {
      RenderNoCutNoBlendPanorama(working, work.picture.get(), work.mask.get(), work.rect, m_sizeInfo);
      if (toOutput)
        RenderNoCutNoBlendPanorama(output, out.picture.get(), out.mask.get(), out.rect, m_outputSizeInfo);
    } else {
      engutil::QvRect overlap{0, 0, 0, 0};
      if (!GetBlendOverlapInfo(overlap, record.sphericalROI, drawn, m_fScale) || overlap.width <= 0 ||
          overlap.height <= 0)
        continue;
      engutil::QvImagePtr cut = ClearedRenderImage(overlap.width, overlap.height, 1);
      if (!ComputeBestSeam(cut.get(), working, workingMask.get(), work.picture.get(), work.mask.get(), work.rect,
                           overlap, m_sizeInfo))
        continue;
      // The seam at the output scale, before either merge changes a mask.
      engutil::QvRect outOverlap{0, 0, 0, 0};
      engutil::QvImagePtr outCut;
      if (toOutput && GetBlendOverlapInfo(outOverlap, record.sphericalROI, drawn, m_fOutputScale) &&
          outOverlap.width > 0 && outOverlap.height > 0) {
        outCut = ClearedRenderImage(outOverlap.width, outOverlap.height, 1);
        GetOutputSizeBlendMap(cut.get(), outCut.get(), outputMask.get(), out.mask.get(), out.rect, outOverlap);
      }
      if (stepPictures && (!scaled || outCut)) {
        // The pictures and masks are of the output canvas.
        const RecordProjection& onOutput = scaled ? out : work;
        const engutil::QvImage* outputCut = scaled ? outCut.get() : cut.get();
        const engutil::QvRect& outputOverlap = scaled ? outOverlap : overlap;
        const int step = static_cast<int>(index);
        RefineDebugMask(outputCut, outputOverlap, step);
        SaveGraphCutStepbyStep(onOutput.picture.get(), onOutput.mask.get(), outputCut, onOutput.rect, outputOverlap,
                               step, record.strPath);
        SaveGraphCutStepbyStepDemo(onOutput.picture.get(), onOutput.mask.get(), outputCut, onOutput.rect,
                                   outputOverlap, step);
      }
      MergeAlongSeam(cut.get(), working, workingMask.get(), work, overlap, m_sizeInfo, cutOnly);
      if (outCut) MergeAlongSeam(outCut.get(), output, outputMask.get(), out, outOverlap, m_outputSizeInfo, cutOnly);
    }

    SetPanoramaInvalidMap(workingMask.get(), work.mask.get(), work.rect, m_sizeInfo);
    if (toOutput) SetPanoramaInvalidMap(outputMask.get(), out.mask.get(), out.rect, m_outputSizeInfo);
    GrowDrawnBox(drawn, record.sphericalROI);
    anyDrawn = true;
    m_nProgressCount.fetch_add(1);
    // Every record drawn leaves its step's result, the pasted first one too.
    if (stepPictures) SaveBlendImageStepByStep(record.strPath, static_cast<int>(index));
  }

  if (IsCancelled()) return S_OK;
  StoreScaledValidMap(scaled ? outputMask.get() : workingMask.get());
  return S_OK;
}

}  // namespace panorama
