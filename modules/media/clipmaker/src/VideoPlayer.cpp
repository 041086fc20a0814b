#include "VideoPlayer.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>

#include "platform/Draw2D.h"
#include "platform/LogLine.h"
#include "platform/Panels.h"
#include "platform/Screen.h"
#include "support/PyCallback.h"

namespace {

// The class's log lines go to the system log unconditionally, whole
// however long the text they are given.
void Log(const char* format, ...) {
  constexpr size_t kLineBytes = 1024;
  va_list args, again;
  va_start(args, format);
  va_copy(again, args);
  int length = 0;
  std::string line = vxsys::FormatLogText(kLineBytes, format, args, &length);
  if (length >= static_cast<int>(kLineBytes))
    line = vxsys::FormatLogText(static_cast<size_t>(length) + 1, format, again);
  va_end(again);
  va_end(args);
  vxsys::LogWithoutLineEnds(std::move(line));
}

// Draws `image` (x R G B) through `m` (y up, the image in {0, 0, W, H})
// into `canvas`. The drawing layer's rows run downward, so the transform
// is taken between the two flipped spaces.
bool DrawThrough(vximageio::BitmapContext& canvas, const vximageio::Image& image, const vxdraw::Affine& m,
                 double drawWidth, double drawHeight) {
  auto ctx = vxdraw::BitmapContext::WrapOpaque(canvas.pixels.data(), canvas.layout.width, canvas.layout.height,
                                               canvas.layout.bytesPerRow);
  if (!ctx) return false;
  const double hc = canvas.layout.height, hs = drawHeight;
  // flip(canvas) . m . flip(source): x' = a x + c (hs - y) + tx,
  // y' = hc - (b x + d (hs - y) + ty)
  vxdraw::Affine down;
  down.a = m.a;
  down.b = -m.b;
  down.c = -m.c;
  down.d = m.d;
  down.tx = m.c * hs + m.tx;
  down.ty = hc - m.d * hs - m.ty;
  if (!ctx->Concat(down)) return false;
  ctx->SetInterpolation(true);
  return ctx->DrawImage(image.pixels.data(), image.layout.width, image.layout.height, image.layout.bytesPerRow,
                        vxdraw::PixelForm::kOpaqueBGRX, 0, 0, drawWidth, drawHeight);
}

// The image as x R G B pixels (the layer's own pictures already are).
MacUtil::ImageRef AsSkipFirst(const MacUtil::ImageRef& image) {
  if (!image) return nullptr;
  if (image->layout.bitmapInfo == vxclip::kSkipFirstLittle && image->layout.bitsPerComponent == 8) return image;
  auto ctx = vximageio::CreateBitmapContext(image->layout.width, image->layout.height, 8, image->layout.width * 4,
                                            vxclip::kSkipFirstLittle);
  if (!ctx) return nullptr;
  vximageio::DrawImage(*ctx, *image);
  return vximageio::CreateImageFromContext(*ctx);
}

}  // namespace

float OrientationOfTransform(const double t[6]) {
  double angle = std::atan2(t[1], t[0]);
  if (angle < 0) angle += vxclip::kTwoPi;
  if (std::fabs(angle) < vxclip::kAngleEpsilon || std::fabs(angle - vxclip::kPi) < vxclip::kAngleEpsilon) angle = (t[0] < 0 && t[3] < 0) ? vxclip::kPi : 0;
  return static_cast<float>(angle);
}

MacUtil::ImageRef CreateScaledCGImageFromCGImage(const MacUtil::ImageRef& image, float sx, float sy) {
  MacUtil::ImageRef source = AsSkipFirst(image);
  if (!source) return nullptr;
  const float fw = static_cast<float>(source->layout.width) * sx, fh = static_cast<float>(source->layout.height) * sy;
  // No context is made for a side under one pixel, and none draws beyond
  // the drawing layer's largest surface (32,767 pixels a side); the upper
  // bound also keeps the conversion to int and the row bytes in range.
  if (!(fw >= 1 && fh >= 1 && fw < 65536 && fh < 65536)) return nullptr;
  const int w = static_cast<int>(fw), h = static_cast<int>(fh);
  auto ctx = vximageio::CreateBitmapContext(w, h, 8, w * 4, vxclip::kSkipFirstLittle);
  if (!ctx) return nullptr;
  if (!DrawThrough(*ctx, *source, vxdraw::Affine(), w, h)) return nullptr;
  return vximageio::CreateImageFromContext(*ctx);
}

namespace {
// Observation contexts: each one's value is its own address.
void* AVSPPlayerItemStatusContext = &AVSPPlayerItemStatusContext;
void* AVSPPlayerLayerReadyForDisplay = &AVSPPlayerLayerReadyForDisplay;
const char* const kObserveName = "-[AVVideoPlayer observeValueForKeyPath:ofObject:change:context:]";
}  // namespace

AVVideoPlayer::AVVideoPlayer() = default;

AVVideoPlayer::~AVVideoPlayer() {
  uninitialize();
  if (m_layer) m_layer->SetDelegate(nullptr);  // the layer may outlive this object in a view
}

void AVVideoPlayer::doinitialize(PyCallback* owner) {
  if (m_initialized) return;
  playerView = nullptr;
  pyInstance = owner;
  m_gate = std::make_shared<vxmedia::DeliveryGate>();
  m_output = std::make_shared<vxmedia::VideoOutput>(vxmedia::VideoOutput::kPixelFormat32XRGB);
  // The movie's sound plays on the default device, as the sound box's does.
  m_player = std::make_unique<vxmedia::Player>(vxmedia::Player::Sound::Device);
  // The object is the player: m_player is cleared while the player's last
  // calls may still run.
  vxmedia::Player* p = m_player.get();
  m_statusToken = m_player->AddObserver("status", [this, p](double status) {
    observeValueForKeyPath("player.currentItem.status", p, status, AVSPPlayerItemStatusContext);
  });
  // Any item's end: the handler keeps the current item's.
  vxwin::NotificationCenter::Get().AddObserver(this, &AVVideoPlayer::EndOfItem, vxmedia::kPlayerItemDidPlayToEndTime,
                                               nullptr);
  m_initialized = true;
}

void AVVideoPlayer::uninitialize() {
  if (!m_initialized) return;
  m_initialized = false;
  StopFrames();
  m_player->Pause();
  if (m_item) m_item->item->RemoveOutput(m_output);
  if (m_layer) {
    m_layer->RemoveObserver(m_readinessToken);
    m_layer->SetPlayer(nullptr);
  }
  vxwin::NotificationCenter::Get().RemoveEveryObserver(this);
  // Queued events are dropped; one being delivered is waited for with the
  // interpreter lock released.
  m_gate->Close([](const std::function<void()>& wait) {
    PyAutoUnlock unlocked;
    wait();
  });
  {
    // A status observer may be presenting an error, which holds the
    // interpreter lock: the removal waits for it. Its events find the gate
    // closed.
    PyAutoUnlock unlocked;
    m_player->RemoveObserver(m_statusToken);
  }
  m_currentItem.store(nullptr, std::memory_order_release);
  std::unique_ptr<Item> item;
  {
    std::lock_guard<std::mutex> hold(m_itemLock);
    item = std::move(m_item);
  }
  // The player's threads end with it: nothing runs into this object after.
  PyAutoUnlock unlocked;
  m_player.reset();
  item.reset();
}

void AVVideoPlayer::EndOfItem(vxwin::NotificationCenter*, void* observer, const std::string&, const void* object,
                              const void*) {
  static_cast<AVVideoPlayer*>(observer)->playerItemDidReachEnd(object);
}

void AVVideoPlayer::Deliver(const char* event) {
  if (pyInstance) pyInstance->CallBack("s", event);
}

void AVVideoPlayer::Post(const char* event) {
  auto gate = m_gate;
  if (!gate) return;
  vxmedia::MainQueue::Get().Post([this, gate, event] {
    if (!gate->Begin()) return;
    vxmedia::DeliveryEnding ending(*gate);
    // Closed while this delivery waited for the interpreter lock: dropped.
    PyAutoLock locked(PyAutoLock::kSkipAtExit);
    if (locked.Held() && gate->IsOpen()) Deliver(event);
  });
}

void AVVideoPlayer::setvideoview(vxwin::View* view) {
  if (view && view == playerView) {
    if (m_layer && view->GetLayer()) m_layer->SetFrame(view->GetLayer()->Bounds());
    return;
  }
  playerView = view;
  addplayerlayer();
}

void AVVideoPlayer::addplayerlayer() {
  if (!m_layer) {
    Log("[ERROR] %s: playerLayer is NOT ready", "-[AVVideoPlayer addplayerlayer]");
    return;
  }
  if (!playerView) {
    Log("[ERROR] %s: playerView is NOT ready", "-[AVVideoPlayer addplayerlayer]");
    return;
  }
  const std::shared_ptr<vxwin::Layer>& host = playerView.load()->GetLayer();
  if (!host) return;  // a view without a layer shows none
  host->AddSublayer(m_layer);
  m_layer->SetFrame(host->Bounds());
}

bool AVVideoPlayer::openfile(const char* path) {
  if (!path || !m_initialized) return false;
  // Declared before the asset: the asset's loader thread ends before these go.
  std::mutex lock;
  std::condition_variable loaded;
  bool done = false;
  std::shared_ptr<vxmedia::URLAsset> asset = vxmedia::URLAsset::Create(path);
  if (!asset) return false;
  const std::vector<std::string> keys = {"playable", "hasProtectedContent", "tracks"};
  asset->LoadValuesAsynchronously(keys, [&] {
    std::lock_guard<std::mutex> hold(lock);
    done = true;
    loaded.notify_all();
  });
  {
    // The flag: a completion that came before this wait is not missed.
    std::unique_lock<std::mutex> hold(lock);
    loaded.wait(hold, [&] { return done; });
  }
  setUpPlaybackOfAsset(asset, keys);
  std::shared_ptr<vxmedia::Asset> opened = asset->Loaded();
  if (!opened) return false;
  auto video = opened->TracksOfType(vxmedia::MediaType::Video);
  return !video.empty() && video.front()->decodable && !opened->HasProtectedContent();
}

void AVVideoPlayer::stopLoadingAnimationAndHandleError(const char* error) {
  if (!error) return;
  Log(">>> %s: error=%s", "-[AVVideoPlayer stopLoadingAnimationAndHandleError:]", error);
  vxpanels::ErrorAlert alert;
  alert.message = error;
  alert.window = windowForSheet();
  // Held through the alert, as every script module holds it through a
  // panel's run: the lock that keeps the runs of the panels of different
  // modules apart (a failed item's status comes on the player's thread).
  PyAutoLock locked(PyAutoLock::kSkipAtExit);
  vxpanels::PresentError(alert);
}

unsigned long AVVideoPlayer::windowForSheet() const { return vxwin::ScreenWindow::Showing(playerView.load()); }

void AVVideoPlayer::setUpPlaybackOfAsset(const std::shared_ptr<vxmedia::URLAsset>& loading,
                                         const std::vector<std::string>& keys) {
  for (const std::string& key : keys) {
    std::string error;
    if (loading->StatusOfValue(key, &error) == vxmedia::KeyStatus::Failed) {
      stopLoadingAnimationAndHandleError(error.c_str());
      return;
    }
  }
  std::shared_ptr<vxmedia::Asset> asset = loading->Loaded();
  if (!asset || asset->HasProtectedContent()) return;
  const bool hasVideo = !asset->TracksOfType(vxmedia::MediaType::Video).empty();
  if (hasVideo) {
    if (!m_layer) {
      auto layer = std::make_shared<vxmedia::PlayerLayer>(m_player.get());
      layer->videoGravity = "AVLayerVideoGravityResize";
      layer->needsDisplayOnBoundsChange = false;
      layer->SetDelegate(this);
      {
        std::lock_guard<std::mutex> hold(m_itemLock);
        m_layer = std::move(layer);
      }
      addplayerlayer();
      // Registered once: each video's readiness is reported as it comes.
      m_readinessToken = m_layer->AddObserver(
          "readyForDisplay",
          [this](double ready) {
            observeValueForKeyPath("playerLayer.readyForDisplay", this, ready, AVSPPlayerLayerReadyForDisplay);
          },
          true);
    }
    m_layer->SetHidden(true);
  }
  auto item = std::make_unique<Item>();
  item->asset = asset;
  item->item = std::make_shared<vxmedia::PlayerItem>(asset);
  std::unique_ptr<Item> previous;
  {
    std::lock_guard<std::mutex> hold(m_itemLock);
    previous = std::move(m_item);
    m_item = std::move(item);
  }
  // The output serves one item at a time: it moves to the new one.
  if (previous) previous->item->RemoveOutput(m_output);
  m_item->item->AddOutput(m_output);
  m_currentItem.store(m_item->item.get(), std::memory_order_release);
  {
    PyAutoUnlock unlocked;
    m_player->ReplaceCurrentItem(m_item->item);
    previous.reset();
  }
}

void AVVideoPlayer::observeValueForKeyPath(const char*, const void* object, double newValue, void* context) {
  if (context == AVSPPlayerItemStatusContext) {
    const int status = static_cast<int>(newValue);
    if (status == 0) {
      Log("\t>>> %s: AVPlayerItemStatusUnknown", kObserveName);
      Post("WM_CMK_STATUS_UNKNOWN");
    } else if (status == 1) {
      Log("\t>>> %s: AVPlayerItemStatusReadyToPlay", kObserveName);
      Post("WM_CMK_STATUS_READYTOPLAY");
    } else if (status == 2) {
      Log("\t>>> %s: AVPlayerItemStatusFailed", kObserveName);
      auto* p = static_cast<vxmedia::Player*>(const_cast<void*>(object));
      std::shared_ptr<vxmedia::PlayerItem> item = p ? p->CurrentItem() : nullptr;
      const std::string error = item ? item->Error() : std::string();
      stopLoadingAnimationAndHandleError(item ? error.c_str() : nullptr);
      Post("WM_CMK_STATUS_FAILED");
    }
  } else if (context == AVSPPlayerLayerReadyForDisplay) {
    if (newValue == 0) return;
    Log("\t>>> %s: AVSPPlayerLayerReadyForDisplay", kObserveName);
    AskForFrame();
    m_layer->SetHidden(false);
    Post("WM_CMK_STATUS_READYFORDISPLAY");
  }
}

void AVVideoPlayer::playerItemDidReachEnd(const void* item) {
  if (!item || item != m_currentItem.load(std::memory_order_acquire)) return;
  Log(">>> %s", "-[AVVideoPlayer playerItemDidReachEnd:]");
  Post("WM_CMK_PLAY_COMPLETE");
}

vxwin::LayerAction AVVideoPlayer::actionForLayer(vxwin::Layer*, const std::string&) { return vxwin::LayerAction::None; }

const std::shared_ptr<vxmedia::Asset>& AVVideoPlayer::currentAsset() const {
  static const std::shared_ptr<vxmedia::Asset> none;
  return m_item ? m_item->asset : none;
}

double AVVideoPlayer::currentTime() const { return m_player ? m_player->CurrentTime().Seconds() : 0.0; }

float AVVideoPlayer::rate() const { return m_player ? m_player->Rate() : 0.0f; }

void AVVideoPlayer::fastforward(float rate) {
  Log("%s: %f", "-[AVVideoPlayer fastforward:]", rate);
  if (vxmedia::Player* p = player()) p->SetRate(rate);
}

void AVVideoPlayer::rewind() {
  vxmedia::Player* p = player();
  if (!p) return;
  const float r = p->Rate();
  p->SetRate(r > -2.0f ? -2.0f : r - 2.0f);
}

void AVVideoPlayer::Step(int frames) {
  vxmedia::Player* p = player();
  if (std::shared_ptr<vxmedia::PlayerItem> item = p ? p->CurrentItem() : nullptr) item->StepByCount(frames);
}

void AVVideoPlayer::stepforward() { Step(1); }
void AVVideoPlayer::stepbackward() { Step(-1); }

void AVVideoPlayer::seekto(double seconds) {
  vxmedia::Player* p = player();
  if (!p) return;
  const vxmedia::Time zero{0, 1};
  auto gate = m_gate;
  // Completed on the player's seek thread, finished or overtaken; the
  // player ends that thread before it goes.
  p->Seek(vxmedia::Time::FromSeconds(seconds, 1000), zero, zero, [this, p, gate](bool finished) {
    if (!gate->Begin()) return;
    vxmedia::DeliveryEnding ending(*gate);
    PyAutoLock locked(PyAutoLock::kSkipAtExit);
    if (locked.Held() && gate->IsOpen()) {
      Log(">>> %s: [isOK=%d] currtime=%f", "-[AVVideoPlayer seekto:]", finished ? 1 : 0, p->CurrentTime().Seconds());
      Deliver("WM_CMK_SEEK_COMPLETED");
    }
  });
}

float AVVideoPlayer::getorientation() {
  double t[6] = {1, 0, 0, 1, 0, 0};
  if (m_item)
    for (const vxmedia::Track& track : m_item->asset->Tracks())
      if (track.type == vxmedia::MediaType::Video) {
        for (int i = 0; i < 6; ++i) t[i] = track.transform[i];
        break;
      }
  const float angle = OrientationOfTransform(t);
  Log("%s: angle=%f", "-[AVVideoPlayer getorientation]", angle);
  return angle;
}

void AVVideoPlayer::saveimage(const MacUtil::ImageRef& image, const char* path, float angle) {
  MacUtil::ImageRef source = AsSkipFirst(image);
  if (!source || !path) return;
  const double w = source->layout.width, h = source->layout.height;
  auto near = [angle](double a) { return std::fabs(angle - a) < vxclip::kAngleEpsilon; };
  vxdraw::Affine m;
  double cw = w, ch = h;
  if (near(vxclip::kPi / 2)) {
    cw = h, ch = w;
    m = vxdraw::Affine{0, -1, 1, 0, 0, w};
  } else if (near(vxclip::kPi)) {
    m = vxdraw::Affine{-1, 0, 0, -1, w, h};
  } else if (near(3 * vxclip::kPi / 2)) {
    cw = h, ch = w;
    m = vxdraw::Affine{0, 1, -1, 0, h, 0};
  }
  auto canvas = vximageio::CreateBitmapContext(static_cast<int32_t>(cw), static_cast<int32_t>(ch), 8,
                                               static_cast<int32_t>(cw) * 4, vxclip::kSkipFirstLittle);
  if (!canvas || !DrawThrough(*canvas, *source, m, w, h)) return;
  MacUtil::SaveContextAsPNG(canvas, path);
}

bool AVVideoPlayer::captureframebyseek(const char* path) {
  if (!m_item || m_item->asset->TracksOfType(vxmedia::MediaType::Video).empty()) return false;
  auto generator = vxmedia::VideoFrameSource::Open(m_item->asset->Path());
  // Default tolerances: the key frame at or before the time may come.
  vxmedia::SampleBuffer* frame = generator ? generator->CopyFrame(currentTime(), false) : nullptr;
  if (!frame) return false;
  vximageio::PixelLayout layout{frame->Width(), frame->Height(), 8, 32, frame->BytesPerRow(), vxclip::kSkipFirstLittle};
  MacUtil::ImageRef image = vximageio::CreateImage(layout, frame->Pixels().data());
  frame->Release();
  if (!image) return false;
  // The generator applies the preferred transform.
  const float angle = getorientation();
  if (angle != 0 && path) {
    saveimage(image, path, angle);
  } else if (path) {
    MacUtil::SaveImageAsPNG(image, path);
  }
  return true;
}

bool AVVideoPlayer::captureframebyvideooutput(const char* path) {
  if (!m_output || !m_item) return false;
  // The item time only (the display time is not asked for).
  vxmedia::SampleBuffer* buffer =
      m_output->CopyPixelBufferForItemTime(vxmedia::Time::FromSeconds(currentTime(), 1000000), nullptr);
  if (!buffer) return false;
  const int w = buffer->Width(), h = buffer->Height(), bpr = buffer->BytesPerRow();
  buffer->LockBaseAddress();
  Log("%s: (w, h, bpr, rawdata)=(%ld, %ld, %ld, %p)", "-[AVVideoPlayer captureframebyvideooutput:]",
      static_cast<long>(w), static_cast<long>(h), static_cast<long>(bpr), static_cast<void*>(buffer->BaseAddress()));
  // The context holds the locked pixels without a copy and gives them
  // back before the buffer is unlocked and released.
  auto context = std::make_shared<vximageio::BitmapContext>();
  context->layout = vximageio::PixelLayout{w, h, 8, 32, bpr, vxclip::kSkipFirstLittle};
  struct Lent {
    vxmedia::SampleBuffer* buffer;
    vximageio::BitmapContext& context;
    bool lent;
    ~Lent() {
      if (lent) context.pixels.swap(buffer->Pixels());
      buffer->UnlockBaseAddress();
      buffer->Release();
    }
  } lent{buffer, *context, buffer->BaseAddress() != nullptr};
  if (lent.lent) context->pixels.swap(buffer->Pixels());
  if (context->pixels.empty() || !vximageio::IsSupportedLayout(context->layout)) return false;
  int pw = 0, ph = 0;
  auto video = m_item->asset->TracksOfType(vxmedia::MediaType::Video);
  if (!video.empty())
    for (const vxmedia::FormatDescription& f : video.front()->formats) {
      pw = static_cast<int>(f.presentationWidth);
      ph = static_cast<int>(f.presentationHeight);
    }
  if (pw == 0 && ph == 0) pw = w, ph = h;
  const float angle = getorientation();
  const char* file = path ? path : "";
  if (pw == w && ph == h) {
    if (angle != 0) {
      saveimage(vximageio::CreateImageFromContext(*context), file, angle);
    } else {
      MacUtil::SaveContextAsPNG(context, file);
    }
  } else {
    MacUtil::ImageRef scaled = CreateScaledCGImageFromCGImage(vximageio::CreateImageFromContext(*context),
                                                              static_cast<float>(pw) / static_cast<float>(w),
                                                              static_cast<float>(ph) / static_cast<float>(h));
    if (scaled) {
      if (angle != 0) {
        saveimage(scaled, file, angle);
      } else {
        MacUtil::SaveImageAsPNG(scaled, file);
      }
    }
  }
  return true;
}

void AVVideoPlayer::setupmatrix(const double* values) {
  if (!values || !m_layer) return;
  const double tx = values[0], ty = values[1], sx = values[2], sy = values[3];
  double m[16];
  for (int i = 0; i < 16; ++i) m[i] = 0;
  m[0] = sx;
  m[5] = sy;
  m[10] = 1;
  m[12] = tx * sx;
  m[13] = ty * sy;
  m[15] = 1;
  m_layer->SetTransform(m);
}

namespace {

// The frame as the layer's picture, turned upright by `angle` (a quarter
// turn, a half or three quarters; any other angle leaves it as it is).
std::shared_ptr<vxwin::Picture> UprightPicture(vxmedia::SampleBuffer* frame, float angle) {
  const int w = frame->Width(), h = frame->Height();
  frame->LockBaseAddress();
  const uint8_t* base = frame->BaseAddress();
  if (!base || w <= 0 || h <= 0) {
    frame->UnlockBaseAddress();
    return nullptr;
  }
  auto near = [angle](double a) { return std::fabs(angle - a) < vxclip::kAngleEpsilon; };
  const int turn = near(vxclip::kPi / 2) ? 1 : near(vxclip::kPi) ? 2 : near(3 * vxclip::kPi / 2) ? 3 : 0;
  auto picture = std::make_shared<vxwin::Picture>();
  picture->width = turn % 2 ? h : w;
  picture->height = turn % 2 ? w : h;
  picture->pixels.resize(size_t(w) * size_t(h));
  const size_t pw = size_t(picture->width), ph = size_t(picture->height);
  for (int r = 0; r < h; ++r) {
    const uint8_t* row = base + size_t(r) * size_t(frame->BytesPerRow());
    for (int i = 0; i < w; ++i) {
      const uint8_t* px = row + size_t(i) * 4;  // B G R x
      const uint32_t word = uint32_t(px[0]) | uint32_t(px[1]) << 8 | uint32_t(px[2]) << 16;
      size_t col = size_t(i), line = size_t(r);
      if (turn == 1) col = pw - 1 - size_t(r), line = size_t(i);
      if (turn == 2) col = pw - 1 - size_t(i), line = ph - 1 - size_t(r);
      if (turn == 3) col = size_t(r), line = ph - 1 - size_t(i);
      picture->pixels[line * pw + col] = word;
    }
  }
  frame->UnlockBaseAddress();
  return picture;
}

}  // namespace

struct AVVideoPlayer::Frames {
  std::mutex lock;
  std::condition_variable wake;
  bool asked = false, stopping = false;
  std::thread thread;
};

void AVVideoPlayer::showframes() {
  if (!m_initialized || m_frames) return;
  auto frames = std::make_unique<Frames>();
  Frames* f = frames.get();
  frames->thread = std::thread([this, f] {
    std::unique_lock<std::mutex> hold(f->lock);
    for (;;) {
      f->wake.wait(hold, [f] { return f->asked || f->stopping; });
      if (f->stopping) return;
      f->asked = false;
      hold.unlock();
      try {
        PresentFrame();
      } catch (...) {
        // No picture this time.
      }
      hold.lock();
    }
  });
  {
    // The readiness observer reads it on the player's thread.
    std::lock_guard<std::mutex> hold(m_itemLock);
    m_frames = std::move(frames);
  }
  m_framesToken = m_player->AddPeriodicTimeObserver(vxmedia::Time{1, 30}, [this](vxmedia::Time) { AskForFrame(); });
  AskForFrame();
}

void AVVideoPlayer::AskForFrame() {
  std::lock_guard<std::mutex> hold(m_itemLock);
  if (!m_frames) return;
  std::lock_guard<std::mutex> asking(m_frames->lock);
  m_frames->asked = true;
  m_frames->wake.notify_one();
}

void AVVideoPlayer::StopFrames() {
  if (!m_frames) return;
  {
    // A request being made on the main queue ends before this returns.
    PyAutoUnlock unlocked;
    m_player->RemoveTimeObserver(m_framesToken);
  }
  m_framesToken = 0;
  std::unique_ptr<Frames> frames;
  {
    std::lock_guard<std::mutex> hold(m_itemLock);
    frames = std::move(m_frames);
  }
  {
    std::lock_guard<std::mutex> hold(frames->lock);
    frames->stopping = true;
    frames->wake.notify_one();
  }
  frames->thread.join();
}

// On the frames thread.
void AVVideoPlayer::PresentFrame() {
  std::shared_ptr<vxmedia::PlayerLayer> layer;
  std::shared_ptr<vxmedia::PlayerItem> item;
  double transform[6] = {1, 0, 0, 1, 0, 0};
  {
    std::lock_guard<std::mutex> hold(m_itemLock);
    if (!m_item || !m_layer) return;
    layer = m_layer;
    item = m_item->item;
    for (const vxmedia::Track& track : m_item->asset->Tracks())
      if (track.type == vxmedia::MediaType::Video) {
        std::copy(track.transform, track.transform + 6, transform);
        break;
      }
  }
  const double now = m_player->CurrentTime().Seconds();
  if (m_framesItem.lock() == item && now == m_framesTime) return;
  vxmedia::SampleBuffer* frame = m_output->CopyPixelBufferForItemTime(vxmedia::Time::FromSeconds(now, 1000000), nullptr);
  if (!frame) return;
  std::shared_ptr<vxwin::Picture> picture = UprightPicture(frame, OrientationOfTransform(transform));
  frame->Release();
  if (!picture) return;
  m_framesItem = item;
  m_framesTime = now;
  layer->SetContents(std::move(picture));
}

void AVVideoPlayer::resetmatrix() {
  if (!m_layer) return;
  double m[16];
  for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1 : 0;
  m_layer->SetTransform(m);
}
