/*
 * Writes audio samples and raw video frames supplied by Python code into a media file. The file is
 * opened first, then inputs are added, and startWriting posts one request per input to the main
 * queue; each request calls the Python core to supply data and posts itself again while there is
 * more to do. Scripts name an input by its position, which shifts when an earlier one is finished,
 * so requests hold the entry and look its position up each time. Members are used under Python's
 * lock, and closing waits for running deliveries with that lock released.
 */
#include "SinkWriter.h"

#include <Python.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "platform/Draw2D.h"
#include "platform/MainQueue.h"
#include "MediaConstants.h"
#include "support/CocoaHelper.h"
#include "support/DebugLog.h"
#include "support/PyCallback.h"

namespace {

// A 32-bit integer entry of a settings dictionary, or `fallback` when the
// key is missing or its value is no integer.
int IntSetting(PyObject* settings, const char* key, int fallback) {
  // The dictionary lends this reference, so it must not be released here.
  PyObject* value = settings && PyDict_Check(settings) ? PyDict_GetItemString(settings, key) : nullptr;
  if (!value) return fallback;
  long long v = PyLong_AsLongLong(value);
  // -1 is both a valid value and the error mark, so only a pending exception tells them apart. It
  // is cleared so that later Python calls do not trip over it.
  if (v == -1 && PyErr_Occurred()) {
    PyErr_Clear();
    return fallback;
  }
  // Keeps the low 32 bits, so 4294967295 becomes -1. Unsigned codes survive the trip through int
  // because AudioSettings casts them back.
  return static_cast<int>(static_cast<uint32_t>(static_cast<unsigned long long>(v)));
}

// Python integers are accepted as well as floats; a value that cannot be converted, such as a
// string, gives the fallback.
float FloatSetting(PyObject* settings, const char* key, float fallback) {
  PyObject* value = settings && PyDict_Check(settings) ? PyDict_GetItemString(settings, key) : nullptr;
  if (!value) return fallback;
  double v = PyFloat_AsDouble(value);
  if (v == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();
    return fallback;
  }
  return static_cast<float>(v);
}

// The session start and the frame times both pass through here, so they share one time scale.
vxmedia::Time TimeOf(float seconds) { return vxmedia::Time::FromSeconds(static_cast<double>(seconds), 600); }

// A single-precision spacing truncated toward zero; 0 when it is no number
// or out of range (a zero width or aspect).
int TruncatedSpacing(float value) {
  // As a float, 2147483647 rounds up to 2147483648, so the comparison must be >= to keep that
  // value out. Converting an out-of-range float to int is undefined.
  if (!std::isfinite(value) || value >= 2147483647.0f || value <= -2147483648.0f) return 0;
  return static_cast<int>(value);
}

uint8_t To8Bits(uint8_t v) { return v; }
// Rounds to the nearest of 256 levels: 65535 gives 255, 128 gives 0 and 129 gives 1. The sum is
// done in int, so it cannot wrap.
uint8_t To8Bits(uint16_t v) { return static_cast<uint8_t>((v + 128) / 257); }

// R G B x pixels of components T (16-bit ones in host order), rows
// `bytesPerRow` apart, into the image's packed B G R x rows.
template <class T>
void CopyAsBGRX(const byte* data, int bytesPerRow, RawImage& image) {
  for (int y = 0; y < image.height; ++y) {
    // The offset is computed in 64 bits, as rows times stride can exceed an int in a large image.
    const byte* in = data + int64_t(y) * bytesPerRow;
    uint8_t* out = image.data.data() + size_t(y) * size_t(image.bytesPerRow);
    for (int x = 0; x < image.width; ++x, in += 4 * sizeof(T), out += 4) {
      T rgb[3];
      // Copied rather than read through a T pointer, because the caller's bytes need not be
      // aligned for 16-bit access. The fourth component is skipped.
      std::memcpy(rgb, in, sizeof rgb);
      // Red and blue change places: 10, 20, 30 becomes 30, 20, 10, 255.
      out[0] = To8Bits(rgb[2]);
      out[1] = To8Bits(rgb[1]);
      out[2] = To8Bits(rgb[0]);
      out[3] = 255;
    }
  }
}

}  // namespace

// Works out the size to encode and the pixel spacing that stretches it back to the intended shape.
// The two 4096-wide sizes are encoded narrower: 2688 * 1.5239 and 3584 * 1.1429 both come to about
// 4096. Other sizes stay as they are: 1440 x 1080 at 16:9 gives 0.75 * 1.7778 * 100, truncated to
// 133, so a spacing of 133:100. The divisions are done in float, so a zero width or aspectY does
// not trap.
VideoGeometry ComputeVideoGeometry(int width, int height, int aspectX, int aspectY) {
  if (width == 4096 && height == 3072) return {2688, height, 15239, 10000};
  if (width == 4096 && height == 2304) return {3584, height, 11429, 10000};
  const float aspect = static_cast<float>(aspectX) / static_cast<float>(aspectY);
  const float shape = static_cast<float>(height) / static_cast<float>(width);
  return {width, height, TruncatedSpacing(shape * aspect * 100.0f), 100};
}

// Shared by m_requests and the closure on the main queue, so it can outlive the writer. The writer
// pointer may be followed only while the gate is open.
struct CSinkWriter::Request {
  std::shared_ptr<vxmedia::DeliveryGate> gate = std::make_shared<vxmedia::DeliveryGate>();
  CSinkWriter* writer;  // uncounted: the gate closes before the writer goes
  // Holding the entry keeps its address from being reused, so positionOf cannot mistake a later
  // input for this one.
  std::shared_ptr<Entry> entry;
};

// The pending list exists from the start and is used without a null check, whereas _inputs stays
// null until the first input is registered.
CSinkWriter::CSinkWriter()
    : _core(nullptr),
      _pendingInputs(std::make_unique<std::vector<std::shared_ptr<vxmedia::WriterInput>>>()),
      _frameWidth(0),
      _frameHeight(0) {}

CSinkWriter::~CSinkWriter() {
  // Deliveries must be stopped before any member goes, since they use the core and the input list.
  cancelRequests();
  _pendingInputs.reset();
  Py_CLEAR(_core);
  close();
}

void CSinkWriter::setCore(PyObject* core) {
  PyObject* old = _core;
  // The member is switched before the old core is released, because that release can run Python
  // code which comes back to this object. Taking the new reference first also makes setting the
  // same core again work.
  _core = core;
  Py_XINCREF(_core);
  Py_XDECREF(old);
}

bool CSinkWriter::initWithURL(const WCHAR* path, NSString* fileType) {
  if (!path) {
    dprintf("%s: outputFilename was NULL\n", "CSinkWriter::initWithURL");
    return false;
  }
  if (!fileType) {
    dprintf("%s: outputFileType was NULL\n", "CSinkWriter::initWithURL");
    return false;
  }
  close();
  MacUtil::Utf8 utf8(path);
  const vxmedia::FileType* type = FileTypeOf(fileType);
  std::unique_ptr<vxmedia::AssetWriter> writer;
  {
    // The file's open may wait (a FIFO no one reads); it touches none of
    // the writer's members, which another call on it may be using.
    PyAutoUnlock unlocked;
    writer = vxmedia::AssetWriter::Create(utf8.m_pszPath ? utf8.m_pszPath : "", type);
  }
  _assetWriter = std::move(writer);
  if (!_assetWriter) {
    dprintf("%s: Init AVAssetWriter fail\n", "CSinkWriter::initWithURL");
    close();
    return false;
  }
  return true;
}

void CSinkWriter::close() {
  // Requests read the inputs and the asset writer, so they are cancelled before either is dropped.
  // Closing does not complete the file; finishWriting has to come first for that.
  cancelRequests();
  _frameWidth = 0;
  _frameHeight = 0;
  _inputs.reset();
  _assetWriter.reset();
}

vxmedia::AudioOutputSettings CSinkWriter::AudioSettings(PyObject* settings) {
  vxmedia::AudioOutputSettings a;
  a.formatID = static_cast<uint32_t>(IntSetting(settings, "formatID", static_cast<int>(VxAudioFormatMPEG4AAC)));
  a.sampleRate = FloatSetting(settings, "sampleRate", 44100.0f);
  // The channel count and the layout tag are read separately and neither is derived from the
  // other, so a mono track needs both settings.
  a.channels = IntSetting(settings, "numofChannels", 2);
  // The layout block holds the tag first and zeros after it: no bitmap and
  // no channel descriptions, so the tag alone names the layout.
  a.layoutTag =
      static_cast<uint32_t>(IntSetting(settings, "channelLayoutTag", static_cast<int>(VxAudioChannelLayoutTag_Stereo)));
  a.bitRate = IntSetting(settings, "bitRate", 64000);
  return a;
}

vxmedia::VideoOutputSettings CSinkWriter::VideoSettings(PyObject* settings, NSString* codec) {
  vxmedia::VideoOutputSettings v;
  // A null codec means H.264.
  v.codec = codec ? VideoCodecOf(codec) : &vxmedia::kVideoCodecH264;
  VideoGeometry g = ComputeVideoGeometry(IntSetting(settings, "width", 0), IntSetting(settings, "height", 0),
                                         IntSetting(settings, "aspectX", 1), IntSetting(settings, "aspectY", 1));
  // These are the encoded sizes, not the requested ones: 4096 x 3072 becomes 2688 x 3072.
  v.width = g.encodedWidth;
  v.height = g.encodedHeight;
  v.horizontalSpacing = g.horizontalSpacing;
  v.verticalSpacing = g.verticalSpacing;
  v.averageBitRate = IntSetting(settings, "kbps", 10000);
  return v;
}

// Returns the input's position, or -1 when there is no asset writer, the input could not be
// created or the writer refuses it. The input also goes on the pending list, where it stays until
// markAsFinished; finishWriting depends on that.
int CSinkWriter::registerInput(std::shared_ptr<Entry> entry) {
  if (!_assetWriter || !entry->input || !_assetWriter->CanAddInput(*entry->input)) return -1;
  _assetWriter->AddInput(entry->input);
  if (!_inputs) {
    _inputs = std::make_unique<std::vector<std::shared_ptr<Entry>>>();
    _inputs->reserve(8);
  }
  _inputs->push_back(entry);
  _pendingInputs->push_back(entry->input);
  return static_cast<int>(_inputs->size()) - 1;
}

int CSinkWriter::addAudioInput(PyObject* settings) {
  auto entry = std::make_shared<Entry>();
  entry->input = vxmedia::WriterInput::CreateAudio(AudioSettings(settings));
  // startWriting posts requests only for inputs where this is false, so it is what makes the core
  // get asked for data.
  if (entry->input) entry->input->SetExpectsMediaDataInRealTime(false);
  return registerInput(entry);
}

int CSinkWriter::addVideoInput(PyObject* settings, NSString* codec) {
  vxmedia::VideoOutputSettings v = VideoSettings(settings, codec);
  auto entry = std::make_shared<Entry>();
  entry->input = vxmedia::WriterInput::CreateVideo(v);
  if (!entry->input) return -1;
  entry->input->SetExpectsMediaDataInRealTime(false);
  // The adaptor is what marks an entry as video: appendVideoSample turns away entries without one.
  entry->adaptor = std::make_shared<vxmedia::PixelBufferAdaptor>(entry->input);
  int index = registerInput(entry);
  if (index >= 0) {
    // Frames are later scaled to this encoded size, so it is stored only once the input has been
    // accepted.
    _frameWidth = v.width;
    _frameHeight = v.height;
  }
  return index;
}

// Compares addresses and gives -1 once the entry has been finished or the writer closed, which is
// how a request learns that its input is gone.
int CSinkWriter::positionOf(const Entry* entry) const {
  if (!_inputs) return -1;
  for (size_t i = 0; i < _inputs->size(); ++i)
    if ((*_inputs)[i].get() == entry) return static_cast<int>(i);
  return -1;
}

bool CSinkWriter::appendAudioSample(int index, CMSampleBufferRef* sampleBuffer, float) {
  if (!_inputs || index < 0 || static_cast<size_t>(index) >= _inputs->size()) {
    dprintf("%s: no input at %d\n", "CSinkWriter::appendAudioSample", index);
    return false;
  }
  const auto& input = (*_inputs)[index]->input;
  // Nothing is queued when the input is not ready: the sample is turned down and the caller has to
  // offer it again.
  if (!input->IsReadyForMoreMediaData()) {
    dprintf("%s: assetWriterInput[%d] was not ready for data\n", "CSinkWriter::appendAudioSample", index);
    return false;
  }
  // Covers both a null pointer and a pointer to a null buffer.
  CMSampleBufferRef buffer = sampleBuffer ? *sampleBuffer : nullptr;
  if (!buffer) {
    dprintf("%s: Invalid Argument: sampleBuffer = 0x%x\n", "CSinkWriter::appendAudioSample", 0u);
    return false;
  }
  bool ok = input->AppendSampleBuffer(buffer);
  if (!ok) dprintf("%s: appendSampleBuffer fail\n", "CSinkWriter::appendAudioSample");
  return ok;
}

// Takes 8-bit components in 32-bit pixels or 16-bit ones in 64-bit pixels and returns null for
// other forms. length is what the caller claims and available is what the memory holds, so length
// may not exceed available.
std::unique_ptr<RawImage> CSinkWriter::CGImageFromRaw(int width, int height, int bitsPerComponent, int bitsPerPixel,
                                                      int bytesPerRow, const byte* data, size_t length,
                                                      size_t available) {
  const bool wide = bitsPerComponent == 16 && bitsPerPixel == 64;
  // The width limit keeps width * 4, the packed row size, within an int.
  if (width <= 0 || height <= 0 || !(wide || (bitsPerComponent == 8 && bitsPerPixel == 32)) ||
      width > INT_MAX / 4) {
    dprintf("%s: CGImageCreate fail\n", "CGImageFromRaw");
    return nullptr;
  }
  const int64_t pixelBytes = bitsPerPixel / 8;
  const int64_t rowBytes = int64_t(width) * pixelBytes;
  // The rows taken must lie inside the caller's memory; the last one needs
  // no padding after it.
  const int64_t needed = int64_t(bytesPerRow) * (height - 1) + rowBytes;
  // The stride is tested first, which guarantees that needed is positive before it is cast to
  // unsigned. For 2 x 3 pixels of 32 bits with a stride of 12, needed is 12 * 2 + 8 = 32, not 36.
  if (bytesPerRow < rowBytes || !data || length > available || length < uint64_t(needed)) {
    dprintf("%s: CGImageCreate fail\n", "CGImageFromRaw");
    return nullptr;
  }
  // A failed allocation for a large image becomes a null result instead of an exception leaving
  // this function.
  try {
    auto image = std::make_unique<RawImage>();
    image->width = width;
    image->height = height;
    image->bytesPerRow = width * 4;
    // Kept as the drawing layer's B G R x, rows packed: one copy.
    image->data.resize(size_t(image->bytesPerRow) * size_t(height));
    if (wide)
      CopyAsBGRX<uint16_t>(data, bytesPerRow, *image);
    else
      CopyAsBGRX<uint8_t>(data, bytesPerRow, *image);
    return image;
  } catch (...) {
    dprintf("%s: CFDataCreate fail\n", "CGImageFromRaw");
    return nullptr;
  }
}

// Draws the image, scaled to the frame, straight into a buffer from the adaptor's pool. The caller
// must release the returned buffer; on failure it is released here and null is returned.
vxmedia::SampleBuffer* CSinkWriter::pixelBufferFromCGImage(const RawImage& image, int frameWidth, int frameHeight,
                                                           vxmedia::PixelBufferAdaptor& pool) {
  vxmedia::SampleBuffer* buffer = pool.CreatePixelBufferFromPool();
  if (!buffer) return nullptr;
  std::unique_ptr<vxdraw::BitmapContext> context;
  // The context writes into the buffer's own memory, so the sizes must match exactly or drawing
  // could run past it.
  if (buffer->Width() == frameWidth && buffer->Height() == frameHeight)
    context = vxdraw::BitmapContext::WrapOpaque(buffer->Pixels().data(), frameWidth, frameHeight,
                                                buffer->BytesPerRow());
  if (!context) {
    dprintf("%s: CGBitmapContextCreate fail\n", "pixelBufferFromCGImage");
    buffer->Release();
    return nullptr;
  }
  context->SetFillColor(vxdraw::Rgba{0, 0, 0, 1});
  context->AddRect(0, 0, frameWidth, frameHeight);
  // The fill comes before the scale is applied, so its rectangle is in frame pixels and covers the
  // whole frame.
  context->FillPath();
  // For a 4096 x 3072 image in a 2688 x 3072 frame, sx is 0.65625 and sy is 1. The pixel spacing
  // undoes this squeeze on playback.
  const float sx = static_cast<float>(frameWidth) / static_cast<float>(image.width);
  const float sy = static_cast<float>(frameHeight) / static_cast<float>(image.height);
  vxdraw::Affine scale;
  scale.a = sx;
  scale.d = sy;
  context->Concat(scale);
  context->SetInterpolation(true);
  if (!context->DrawImage(image.data.data(), image.width, image.height, image.bytesPerRow,
                          vxdraw::PixelForm::kOpaqueBGRX, 0, 0, image.width, image.height)) {
    dprintf("%s: CGBitmapContextCreate fail\n", "pixelBufferFromCGImage");
    buffer->Release();
    return nullptr;
  }
  return buffer;
}

bool CSinkWriter::appendVideoSample(int index, int width, int height, int bitsPerComponent, int bitsPerPixel,
                                    int bytesPerRow, const byte* pixels, int length, float seconds,
                                    size_t available) {
  if (!_inputs || index < 0 || static_cast<size_t>(index) >= _inputs->size() || !(*_inputs)[index]->adaptor) {
    dprintf("%s: no video input at %d\n", "CSinkWriter::appendVideoSample", index);
    return false;
  }
  auto adaptor = (*_inputs)[index]->adaptor;
  if (!adaptor->AssetWriterInput()->IsReadyForMoreMediaData()) {
    dprintf("%s: assetWriterInput[%d] was not ready for data\n", "CSinkWriter::appendVideoSample", index);
    return false;
  }
  // A negative length is passed as 0, which CGImageFromRaw rejects as too short, instead of
  // turning into a huge unsigned size.
  auto image = CGImageFromRaw(width, height, bitsPerComponent, bitsPerPixel, bytesPerRow, pixels,
                              length < 0 ? 0 : static_cast<size_t>(length), available);
  if (!image) {
    dprintf("%s: CGImageFromRaw fail\n", "CSinkWriter::appendVideoSample");
    return false;
  }
  vxmedia::SampleBuffer* buffer = pixelBufferFromCGImage(*image, _frameWidth, _frameHeight, *adaptor);
  if (!buffer) {
    dprintf("%s: pixelBufferFromCGImage fail\n", "CSinkWriter::appendVideoSample");
    return false;
  }
  bool ok = adaptor->AppendPixelBuffer(buffer, TimeOf(seconds));
  // This function's reference is dropped whether or not the append succeeded.
  buffer->Release();
  if (!ok) dprintf("%s: appendSampleBuffer fail\n", "CSinkWriter::appendVideoSample");
  return ok;
}

bool CSinkWriter::startWriting(float seconds) {
  bool started = _assetWriter && _assetWriter->StartWriting();
  if (_assetWriter) _assetWriter->StartSessionAtSourceTime(TimeOf(seconds));
  if (_inputs) {
    for (const auto& entry : *_inputs) {
      if (entry->input->ExpectsMediaDataInRealTime()) continue;
      auto request = std::make_shared<Request>();
      request->writer = this;
      request->entry = entry;
      // Kept here so that cancelRequests can reach the gate, even while the closure is still
      // waiting in the queue.
      m_requests.push_back(request);
      vxmedia::MainQueue::Get().Post([request] { runRequest(request); });
    }
  }
  // Reports only whether writing started; the requests run later from the main queue.
  return started;
}

// Makes one delivery for one input and posts itself again, so requests for several inputs take
// turns on the queue. A closed gate ends the chain at the next Begin.
void CSinkWriter::runRequest(const std::shared_ptr<Request>& request) {
  vxmedia::DeliveryGate& gate = *request->gate;
  if (!gate.Begin()) return;
  bool again = false;
  {
    // Held for the whole delivery, so the writer's list is read under the
    // lock the script's calls hold too; the thread has no state of its own
    // before or after, so whatever the call leaves is dropped with it.
    PyAutoLock locked(PyAutoLock::kSkipAtExit);
    CSinkWriter* writer = request->writer;
    // The gate is checked again under the lock, because the writer may have been closed while this
    // thread waited for it. Only then may the writer pointer be followed.
    int index = locked.Held() && gate.IsOpen() ? writer->positionOf(request->entry.get()) : -1;
    if (index >= 0 && !request->entry->input->IsFinished()) {
      onRequestMediaDataWhenReadyOnQueue(writer, index);
      // The core may have closed or deleted the writer: the gate says so.
      if (gate.IsOpen() && writer->_assetWriter && writer->positionOf(request->entry.get()) >= 0 &&
          !request->entry->input->IsFinished()) {
        auto status = writer->_assetWriter->GetStatus();
        again = status != vxmedia::AssetWriter::Status::Completed &&
                status != vxmedia::AssetWriter::Status::Cancelled;
      }
    }
  }
  // Runs after the Python lock has been given up. If the gate closes between here and the repost,
  // the next turn stops at Begin.
  gate.End();
  if (again) vxmedia::MainQueue::Get().Post([request] { runRequest(request); });
}

void CSinkWriter::onRequestMediaDataWhenReadyOnQueue(void* context, int index) {
  CSinkWriter* writer = static_cast<CSinkWriter*>(context);
  // runRequest already holds the lock, so this one nests inside it. When the lock cannot be had at
  // exit, or no core is set, the call is skipped.
  PyAutoLock locked(PyAutoLock::kSkipAtExit);
  if (locked.Held() && writer->_core) {
    PyCallbackScope scope;
    PyObject* result = PyObject_CallMethod(writer->_core, "onRequestMediaDataWhenReadyOnQueue", "i", index);
    // A call that raised returns null, which this macro accepts.
    Py_XDECREF(result);
  }
}

void CSinkWriter::cancelRequests() {
  std::vector<std::shared_ptr<Request>> requests;
  // The list is emptied before the waiting starts, because the lock is released during the wait
  // and another call could then change m_requests.
  requests.swap(m_requests);
  for (auto& request : requests) {
    request->gate->Close([](const std::function<void()>& wait) {
      // A running delivery needs Python's lock to finish, so waiting with it held would deadlock.
      PyAutoUnlock unlocked;
      wait();
    });
  }
}

void CSinkWriter::markAsFinished(int index) {
  dprintf("%s: %d\n", "markAsFinished", index);
  if (!_inputs || index < 0 || static_cast<size_t>(index) >= _inputs->size()) return;
  // This copy keeps the entry alive after the erase below, as its input is still needed to clean
  // the pending list.
  std::shared_ptr<Entry> entry = (*_inputs)[index];
  entry->input->MarkAsFinished();
  // Later inputs move down by one: after 0 is finished, the former 1 is addressed as 0.
  _inputs->erase(_inputs->begin() + index);
  auto& pending = *_pendingInputs;
  pending.erase(std::remove(pending.begin(), pending.end(), entry->input), pending.end());
}

bool CSinkWriter::finishWriting() {
  if (_inputs)
    for (const auto& entry : *_inputs) entry->input->MarkAsFinished();
  // Inputs marked by the loop above are still pending, since only markAsFinished removes them.
  // With two inputs and one of them finished by the script, the file is therefore cancelled, and
  // the result is still true.
  if (!_pendingInputs->empty()) {
    if (_assetWriter) _assetWriter->CancelWriting();
    return true;
  }
  return _assetWriter && _assetWriter->FinishWriting();
}
