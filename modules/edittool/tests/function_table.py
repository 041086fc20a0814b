"""The module's functions in registration order. Each tool adds its own
functions after its new_ and delete_ when it comes (188 in all then)."""


def _family(cls, *methods):
    return ([f"new_{cls}", f"delete_{cls}"] + [f"{cls}_{m}" for m in methods]
            + [f"{cls}_swigregister", f"{cls}_swiginit"])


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
    + _family("FaceSwapWrapper")
    + _family("PanoramaWrapper")
    + _family("SkinBeautifyWrapper", "InitialSkinBeautify", "ReleaseSkinBeautify", "GetFaceData", "AntiShine",
              "AntiShineImageChunk", "GetAntiShineModifiedRect", "InitBeautify", "UnInitBeautify")
    + _family("BurstShotWrapper")
    + _family("CinemaGraphWrapper")
    + _family("CloneWrapper", "Clone")
    + _family("PyEditToolkit", "Uninitialize")
)
