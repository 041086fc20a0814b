"""The module's functions in registration order. Each tool adds its own
functions after its new_ and delete_ when it comes (188 in all then)."""


def _family(cls, *methods):
    return ([f"new_{cls}", f"delete_{cls}"] + [f"{cls}_{m}" for m in methods]
            + [f"{cls}_swigregister", f"{cls}_swiginit"])


def _holders(*members):
    return [f"{m}_{op}" for m in members for op in ("set", "get")]


FUNCTIONS = (
    _family("BufferAllocatorLoader", "LoadBufferAllocator", "FreeBufferAllocator", "GetBufferAllocator")
    + _family("AmbrelLoader", "LoadAmbrel", "FreeAmbrel", "GetAmbrelHandle", "GetAmbrelInstance")
    + _family("PanoramaLoader", "LoadPanorama", "FreePanorama", "GetPanoramaHandle", "GetPanoramaInstance")
    + _family("YoskaLoader", "LoadYoska", "FreeYoska", "GetYoskaHandle")
    + _family("FarynLoader", "LoadFaryn", "FreeFaryn", "GetFarynHandle")
    + _family("CAFWrapper", "ReleaseFillImage", "StartFillProcess", "GetFillImage", "GetFillResult",
              "CancelFillProcess", "QueryFillProgress")
    + _family("MHDR", "InitMutiFrameHDR", "ReleaseMutiFrameHDR", "StartMutiFrameHDR",
              "StartMutiFrameHDRProductionImage", "HandleMutiFrameHDR", "SetMutiFrameHDRImageBuffer",
              "SetMutiFrameHDRImageSetting", "GetMutiFrameHDRSuggestedSetting", "GetMutiFrameHDRValidImage",
              "GetMutiFrameHDRPreviewSize", "GetMutiFrameHDRProductionSize", "GetMutiFrameHDRPreviewImage",
              "GetMutiFrameHDRProductionImage", "CancelMutiFrameHDR", "QueryMutiFrameHDRProgress",
              "GetMutiFrameHDRImageSizeCallback", "GetMutiFrameHDRImageBufferCallback",
              "m_mapBHDRImage_set", "m_mapBHDRImage_get")
    + _family("FaceSwapWrapper", "InitialFaceSwap", "ReleaseFaceSwap", "AddFaceSwapImage", "StartFaceSwapAnalyze",
              "GetFaceSwapAnalysisProgress", "GetAutoFaceSwapSuggestedImageID", "GetAutoFaceSwapImage",
              "GetAutoFaceSwapProgress", "GetBaseFaceInfo", "GetCompositeFaceInfo", "GetCandidateFaceInfo",
              "SwapFace", "GetFaceSwapPreviewResult", "FaceSwapUndo", "FaceSwapRedo", "StartFaceSwapProduction",
              "GetFaceSwapProductionResult", "CancelFaceSwap", "CancelFaceSwapProduction",
              "GetFaceSwapImageSizeCallback", "GetFaceSwapImageBufferCallback",
              "GetFaceSwapAnalysisCompleteCallback", "SetFaceSwapImageBuffer", "m_mapFSImage_set", "m_mapFSImage_get")
    + _family("PanoramaWrapper", "InitializePanorama", "StartProdoctionStitch", "RenderPanoramaImage",
              "GetCurrentProgress", "GetRenderedBuffer", "GetAutoCropRect", "GetOutputRenderRatio",
              "GetPanoramaImageMask", "GetNumberOfPanorama", "CancelProductionAnalysis", "EndProductionStitch",
              "ReleasePanorama", "GetPanoramaImageSizeCallback", "GetPanoramaImageBufferCallback",
              "m_pPanoramaNotifyCallback_set", "m_pPanoramaNotifyCallback_get")
    + _family("SkinBeautifyWrapper", "InitialSkinBeautify", "ReleaseSkinBeautify", "GetFaceData", "AntiShine",
              "AntiShineImageChunk", "GetAntiShineModifiedRect", "InitBeautify", "UnInitBeautify")
    + _family("BurstShotWrapper", "InitializeBurstShot", "BSStartProduction", "BSAnalyze", "BSProcess", "BSRender",
              "BSGetGifOutputCount", "BSGifRender", "BSEndProduction", "BSCancel", "UnInitializeBurstShot",
              "BSSetProcessData", "BSGetProcessData", "BSGetRenderedBuffer", "BSGetGifRenderedBuffer",
              *_holders("m_pBurstShotImageBufferCallback", "m_pBurstShotImageSizeCallback",
                        "m_pBurstShotNotifyCallback", "m_pBurstShotUpdateProgressCallback"))
    + _family("CinemaGraphWrapper", "InitializeCinemaGraph", "CGStartProduction", "CGAnalyze", "CGProcess",
              "CGRender", "CGEndProduction", "CGCancel", "UnInitializeCinemaGraph", "CGGetRenderedBuffer",
              *_holders("m_pCinemaGraphImageBufferCallback", "m_pCinemaGraphImageSizeCallback",
                        "m_pCinemaGraphNotifyCallback", "m_pCinemaGraphUpdateProgressCallback"))
    + _family("CloneWrapper", "Clone")
    + _family("PyEditToolkit", "Uninitialize")
)
