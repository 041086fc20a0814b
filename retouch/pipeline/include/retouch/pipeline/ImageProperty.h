// What master images and image objects are initialised from.
#pragma once

#include <memory>

#include "definitions/BufferDescriptors.h"
#include "retouch/pipeline/PipelineServices.h"

class CEffectDataPool;
class CFamilyStateStore;

struct ImageProperty {
  bool bBufferChunk = false;
  bool bFGEEffectData = false;
  tagBufferData bufferData;
  tagBufferDataChunk bufferDataChunk;
  tagBufferData masterBufferData;
  tagBufferDataChunk masterBufferDataChunk;
  IEffectProvider* pEffectHandler = nullptr;  // not owned
  CImageAnalyzer* pImageAnalyzer = nullptr;  // not owned
  // The master's picture-wide family states (the warp history among them),
  // read when an image object is set up; null without a master. Not owned.
  const CFamilyStateStore* pMasterStates = nullptr;
  long long lImageID = 0;
  ImageRetouchSetting retouchSetting;
  bool b360Mode = false;
  float fScale = 1.0f;
  CEffectDataPool* pEffectDataPool = nullptr;  // not owned
  signed char* pReloadBlurSource = nullptr;
  // Set when masterBufferData already describes a working-space copy that
  // another image object made (the info image reads the registered
  // picture's): that copy's owner, kept with the property.
  std::shared_ptr<const void> pMasterOwner;
};
