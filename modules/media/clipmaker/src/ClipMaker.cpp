/*
 * Plays and previews a clip for a script: one AVVideoPlayer does the playback, its picture goes
 * into a view placed in the host's window, and a shape layer on top carries a rectangle. Positions
 * and durations cross the interface in units of 1e-7 s and are seconds inside. Operations that
 * touch the player or the view mostly enter m_csCall first and then give up the interpreter lock,
 * which threads calling back into the script need. Reports go to the script through CallBack(),
 * from a periodic check of the marks and from window notifications. The constructor registers both
 * with a plain this pointer, so the destructor has to undo them before the members go.
 */
#include "ClipMaker.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "platform/MediaFrames.h"
#include "platform/Notifications.h"
#include "platform/Screen.h"
#include "platform/Windows.h"
#include "VideoPlayer.h"
#include "support/CocoaHelper.h"
#include "support/DebugLog.h"
#include "support/MacImage.h"

namespace {


// A null path and a failed conversion both become an empty string, so callers never handle a null.
// The text is copied before the local converter is destroyed.
std::string PathOf(const wchar_t* path) {
  if (!path) return "";
  MacUtil::Utf8 utf8(path);
  return utf8.m_pszPath ? utf8.m_pszPath : "";
}

// Entry and end trace lines of an operation.
class Trace {
 public:
  explicit Trace(const char* signature) : m_signature(signature) { dprintf("FUNCTION : %s%s\n", m_signature, "() entry"); }
  ~Trace() { dprintf("FUNCTION : %s%s\n", m_signature, "() end"); }

 private:
  // The pointer is kept and not the text, so the string must outlive the object; the callers here
  // pass literals.
  const char* m_signature;
};

// An upright x R G B image of the frame: the preferred transform applied.
bool WriteUprightFrame(AVVideoPlayer& helper, vxmedia::SampleBuffer* frame, float angle, const std::string& out) {
  // The row stride comes from the frame, since it may be larger than 4 * width.
  vximageio::PixelLayout layout{frame->Width(), frame->Height(), 8, 32, frame->BytesPerRow(), vxclip::kSkipFirstLittle};
  MacUtil::ImageRef image = vximageio::CreateImage(layout, frame->Pixels().data());
  if (!image) return false;
  // An angle of exactly zero needs no rotation, so the image is written directly; the helper is
  // used just for its rotating save.
  if (angle != 0) {
    helper.saveimage(image, out.c_str(), angle);
  } else {
    MacUtil::SaveImageAsPNG(image, out.c_str());
  }
  return true;
}

}  // namespace

PyClipMaker::PyClipMaker() {
  Trace trace("PyClipMaker::PyClipMaker()");
  // The player comes first, because the periodic check below is added to it and reads the time
  // from it.
  m_pPlayer = std::make_unique<AVVideoPlayer>();
  m_pPlayer->doinitialize(this);
  // The marks, checked on the main queue every 1/3 s of playback and at
  // time jumps and rate changes; they are read with the interpreter lock
  // (SetMarkPos writes them with it).
  m_timeObserver = m_pPlayer->player()->AddPeriodicTimeObserver(vxmedia::Time{1, 3}, [this](vxmedia::Time) {
    PyAutoLock locked(PyAutoLock::kSkipAtExit);
    // The lock may be refused while the interpreter exits. The check then does nothing, as calling
    // the script without the lock is not allowed.
    if (!locked.Held()) return;
    const double t = m_pPlayer->currentTime();
    // A negative mark is off. Nothing records that a mark was reported, so the script must expect
    // repeats: with marks at 2 s and 5 s, each check from 5 s on sends MARKEND, and each one up to
    // 2 s sends MARKBEGIN.
    if (m_timeMarkEnd >= 0 && t >= m_timeMarkEnd) CallBack("s", "WM_CMK_STATUS_MARKEND");
    if (m_timeMarkBegin >= 0 && t <= m_timeMarkBegin) CallBack("s", "WM_CMK_STATUS_MARKBEGIN");
  });
  vxwin::NotificationCenter& center = vxwin::NotificationCenter::Get();
  center.AddObserver(this, &PyClipMaker::deminiaturizeHandler, vxwin::kWindowDidDeminiaturize, nullptr);
  center.AddObserver(this, &PyClipMaker::becomeMainHandler, vxwin::kWindowDidBecomeMain, nullptr);
}

// The order matters. Notification handlers use the view, so they are removed before it; the
// periodic check uses the player, so it is removed while the player still exists.
PyClipMaker::~PyClipMaker() {
  Trace trace("virtual PyClipMaker::~PyClipMaker()");
  {
    // A handler running on another thread may need the interpreter lock.
    PyAutoUnlock unlocked;
    vxwin::NotificationCenter::Get().RemoveEveryObserver(this);
  }
  if (m_pScreen) {
    // The interpreter lock is released while the screen window is torn down, and taken back at the
    // end of the block.
    PyAutoUnlock unlocked;
    m_pScreen.reset();
  }
  if (m_pVideoView) {
    m_pVideoView->RemoveFromSuperview();
    m_pVideoView.reset();
  }
  if (m_timeObserver) {
    // A check running on the main queue needs the interpreter lock; none
    // runs once the removal returns.
    PyAutoUnlock unlocked;
    m_pPlayer->player()->RemoveTimeObserver(m_timeObserver);
    m_timeObserver = 0;
  }
  if (m_pPlayer) {
    // Queued events and checks are dropped before the members go.
    m_pPlayer->uninitialize();
    m_pPlayer.reset();
  }
}

// The set-up is done by the constructor, so this just reports success and ignores its argument.
bool PyClipMaker::Doinitialize(bool) {
  PyAutoUnlock unlocked;
  return true;
}

// Ends the window notifications and nothing else: the player, the view and the periodic check stay
// until the destructor, which can still remove the observers again.
bool PyClipMaker::Uninitialize() {
  PyAutoUnlock unlocked;
  vxwin::NotificationCenter& center = vxwin::NotificationCenter::Get();
  center.RemoveObserver(this, vxwin::kWindowDidDeminiaturize, nullptr);
  center.RemoveObserver(this, vxwin::kWindowDidBecomeMain, nullptr);
  return true;
}

void PyClipMaker::SetCallback(PyObject* callable) { PyCallback::SetCallback(callable); }

// Places the picture at a rectangle measured from the window's top left, while the view's y counts
// from the bottom. With a content height of 600, top 50 and bottom 250, the height is 200 and y is
// 600 - 50 - 200 = 350. The first call creates the view and adds it to the window; later calls
// move it and use the window for its height alone.
bool PyClipMaker::SetVideoWnd(void* window, int left, int top, int right, int bottom) {
  VX_ONE_CALL_OR(m_csCall, false);
  PyAutoUnlock unlocked;
  Trace trace("virtual bool PyClipMaker::SetVideoWnd(void *, int, int, int, int)");
  // A reference that names no window is taken as none.
  vxwin::Window* w = vxwin::Window::FromReference(window);
  const std::shared_ptr<vxwin::View> content = w ? w->ContentView() : nullptr;
  // Without a window the height is 0, so y comes out as minus the bottom edge.
  const double h = content ? content->Frame().height : 0;
  // The differences of edges near the 32-bit limits leave that range: they
  // are taken in 64 bits, as the frame's doubles hold them exactly.
  const int64_t width = int64_t(right) - left, height = int64_t(bottom) - top;
  const vxwin::Rect frame{static_cast<double>(left), std::trunc(h - top - static_cast<double>(height)),
                          static_cast<double>(width), static_cast<double>(height)};
  if (!m_pVideoView) {
    auto view = std::make_shared<vxwin::View>(frame);
    view->SetWantsLayer(true);
    view->GetLayer()->backgroundColor = vxwin::LayerColor::Black;
    if (content) content->AddSubview(view);
    // The player is given a plain pointer; m_pVideoView is what keeps the view alive.
    m_pPlayer->setvideoview(view.get());
    m_pVideoView = view;
    // With a display the view is shown, and the player gives it frames.
    m_pScreen = vxwin::ScreenWindow::Open(view, "Video");
    if (m_pScreen) m_pPlayer->showframes();
  }
  // Repeating the same rectangle leaves the picture's matrix alone. A new one resets it, so a
  // transform or preview rectangle set earlier has to be set again.
  if (m_pVideoView->Frame() != frame) {
    m_pVideoView->SetFrame(frame);
    m_pPlayer->resetmatrix();
    m_pPlayer->setvideoview(m_pVideoView.get());
  }
  // Run on each call so that the shape layer matches the view's current size. The layer is a new
  // one, so a rectangle drawn before, or a hidden state, does not carry over.
  initShapeLayer();
  return true;
}

void PyClipMaker::initShapeLayer() {
  PyAutoUnlock unlocked;
  if (m_pShapeLayer) m_pShapeLayer->RemoveFromSuperlayer();
  if (!m_pVideoView) return;
  const std::shared_ptr<vxwin::Layer>& host = m_pVideoView->GetLayer();
  auto shape = std::make_shared<vxwin::ShapeLayer>();
  // A sublayer is placed in its host's own coordinates, hence the host's bounds and not its frame.
  shape->SetFrame(host->Bounds());
  // Styled before it joins the view's tree, which the screen may be drawing.
  shape->lineWidth = 2.0;
  shape->strokeColor = vxwin::LayerColor::White;
  shape->fillColor = vxwin::LayerColor::None;
  shape->edgeAntialiasingMask = 0;
  shape->minificationFilter = shape->magnificationFilter = "nearest";
  host->AddSublayer(shape);
  m_pShapeLayer = shape;
}

bool PyClipMaker::SetTransform(float tx, float ty, float sx, float sy, float e) {
  VX_ONE_CALL_OR(m_csCall, false);
  PyAutoUnlock unlocked;
  Trace trace("virtual bool PyClipMaker::SetTransform(float, float, float, float, float)");
  // The order of these five values is what setupmatrix() relies on.
  const double values[5] = {tx, ty, sx, sy, e};
  m_pPlayer->setupmatrix(values);
  return true;
}

// Zooms so that a part of the picture, given in fractions of the view, fills it. For 0, 0, 0.5,
// 0.5 in a view of 800 x 600 the scale is 1 / 0.5 = 2 and the centre 0.25, which gives tx = 0.25 *
// 800 = 200 and ty = -0.25 * 600 = -150. The signs differ because the rectangle's y runs down and
// the view's runs up.
bool PyClipMaker::SetPreviewRect(float left, float top, float right, float bottom) {
  VX_ONE_CALL_OR(m_csCall, false);
  PyAutoUnlock unlocked;
  // Before there is a view both sizes are 0, which leaves the scale and no shift.
  const float w = m_pVideoView ? static_cast<float>(m_pVideoView->Frame().width) : 0.0f;
  const float h = m_pVideoView ? static_cast<float>(m_pVideoView->Frame().height) : 0.0f;
  // A rectangle of no width or height would scale without bound.
  if (!(right - left != 0.0f) || !(bottom - top != 0.0f)) return false;
  const float sx = 1.0f / (right - left), sy = 1.0f / (bottom - top);
  const float cx = (right - left) * 0.5f + left, cy = (bottom - top) * 0.5f + top;
  const float tx = static_cast<float>(-((static_cast<double>(cx) - 0.5) * w));
  const float ty = static_cast<float>((static_cast<double>(cy) - 0.5) * h);
  // SetTransform() enters m_csCall and releases the interpreter lock a second time on this thread,
  // so both must allow nesting. Stop() and GetVideoInfo() depend on that too.
  return SetTransform(tx, ty, sx, sy, 0);
}

bool PyClipMaker::ShowVideo(bool show) {
  VX_ONE_CALL_OR(m_csCall, false);
  PyAutoUnlock unlocked;
  Trace trace("virtual bool PyClipMaker::ShowVideo(bool)");
  // There is no view until SetVideoWnd() has run.
  if (!m_pVideoView) return false;
  m_pVideoView->SetHidden(!show);
  return true;
}

bool PyClipMaker::OpenFile(wchar_t* path, bool, bool, int) {
  VX_ONE_CALL_OR(m_csCall, false);
  PyAutoUnlock unlocked;
  Trace trace("virtual bool PyClipMaker::OpenFile(wchar_t *, bool, bool, int)");
  // A null path is refused here, while an empty one goes on to the player, whose answer is
  // returned.
  if (!path) return false;
  return m_pPlayer->openfile(PathOf(path).c_str());
}

bool PyClipMaker::Play() {
  VX_ONE_CALL_OR(m_csCall, false);
  PyAutoUnlock unlocked;
  Trace trace("virtual bool PyClipMaker::Play()");
  // Without a player nothing happens and the answer is still true, as in Pause().
  if (auto* p = m_pPlayer->player()) p->Play();
  return true;
}

bool PyClipMaker::Pause() {
  VX_ONE_CALL_OR(m_csCall, false);
  PyAutoUnlock unlocked;
  Trace trace("virtual bool PyClipMaker::Pause()");
  if (auto* p = m_pPlayer->player()) p->Pause();
  return true;
}

bool PyClipMaker::Stop() {
  VX_ONE_CALL_OR(m_csCall, false);
  PyAutoUnlock unlocked;
  Trace trace("virtual bool PyClipMaker::Stop()");
  Pause();
  // Returns to the begin mark, converted back to the units Seek() takes: 2.5 s becomes 25000000. A
  // mark of -1.0 means none, and the clip goes to its start.
  Seek(m_timeMarkBegin == -1.0 ? 0 : m_timeMarkBegin * 10000000, false);
  return true;
}

bool PyClipMaker::Seek(double position, bool) {
  VX_ONE_CALL_OR(m_csCall, false);
  PyAutoUnlock unlocked;
  Trace trace("virtual bool PyClipMaker::Seek(double, bool)");
  // The position is turned into seconds: 15000000 becomes 1.5.
  m_pPlayer->seekto(position * 1e-7);
  return true;
}

bool PyClipMaker::FastForward(float rate) {
  VX_ONE_CALL_OR(m_csCall, false);
  PyAutoUnlock unlocked;
  Trace trace("virtual bool PyClipMaker::FastForward(float)");
  m_pPlayer->fastforward(rate);
  return true;
}

bool PyClipMaker::StepForward() {
  VX_ONE_CALL_OR(m_csCall, false);
  PyAutoUnlock unlocked;
  Trace trace("virtual bool PyClipMaker::StepForward()");
  m_pPlayer->stepforward();
  return true;
}

bool PyClipMaker::StepBackward() {
  VX_ONE_CALL_OR(m_csCall, false);
  PyAutoUnlock unlocked;
  Trace trace("virtual bool PyClipMaker::StepBackward()");
  m_pPlayer->stepbackward();
  return true;
}

// Has no effect and always answers false.
bool PyClipMaker::SetTT(float, float, float, bool) {
  PyAutoUnlock unlocked;
  return false;
}

bool PyClipMaker::Snapshot(wchar_t* path) {
  VX_ONE_CALL_OR(m_csCall, false);
  PyAutoUnlock unlocked;
  Trace trace("virtual bool PyClipMaker::Snapshot(wchar_t *)");
  const std::string file = PathOf(path);
  // From AppKit version 1187 up the frame is first taken from the video output. If that fails, or
  // the version is lower, the capture by seeking decides the result.
  if (std::floor(vxwin::AppKitVersionNumber()) >= 1187) {
    if (m_pPlayer->captureframebyvideooutput(file.c_str())) return true;
  }
  return m_pPlayer->captureframebyseek(file.c_str());
}

bool PyClipMaker::SetMarkPos(double begin, double end) {
  VX_ONE_CALL_OR(m_csCall, false);
  // The marks change while the interpreter lock is held: the periodic
  // check reads them under that lock on the main queue.
  m_timeMarkBegin = begin * 1e-7;
  m_timeMarkEnd = end * 1e-7;
  PyAutoUnlock unlocked;
  dprintf(">>> (m_timeMarkBegin, m_timeMarkEnd)=(%f, %f)\n", m_timeMarkBegin, m_timeMarkEnd);
  return true;
}

// Accepted without effect.
bool PyClipMaker::SetRealtimePreview(bool, int) { return true; }

double PyClipMaker::GetCurrentPos() {
  VX_ONE_CALL_OR(m_csCall, 0);
  PyAutoUnlock unlocked;
  return m_pPlayer->currentTime() * 10000000;
}

double PyClipMaker::GetDuration() {
  VX_ONE_CALL_OR(m_csCall, 0);
  PyAutoUnlock unlocked;
  Trace trace("virtual double PyClipMaker::GetDuration()");
  auto* p = m_pPlayer->player();
  // The duration counts as 0 until the player is ready.
  if (!p || p->GetStatus() != vxmedia::Player::Status::ReadyToPlay) return 0;
  const double s = m_pPlayer->currentAsset()->Duration().Seconds();
  // Only NaN differs from itself, so a duration without a numeric value becomes 0 and not a NaN in
  // the script.
  return s == s ? s * 10000000 : 0;
}

// Describes the first video track of the open clip as a tuple. Without a clip or a video track the
// sizes and the rate are 0 and the transform is the identity.
PyObject* PyClipMaker::GetVideoInfo(wchar_t*) {
  VX_ONE_CALL_OR(m_csCall, nullptr);
  PyAutoUnlock unlocked;
  double width = 0, height = 0, rate = 0;
  double t[6] = {1, 0, 0, 1, 0, 0};
  if (const auto& asset = m_pPlayer->currentAsset()) {
    for (const vxmedia::Track& track : asset->Tracks()) {
      if (track.type != vxmedia::MediaType::Video) continue;
      rate = track.nominalFrameRate;
      width = track.naturalWidth;
      height = track.naturalHeight;
      for (int i = 0; i < 6; ++i) t[i] = track.transform[i];
      // A format's presentation size replaces the track's natural size, and with several formats
      // the last one counts.
      for (const vxmedia::FormatDescription& f : track.formats) {
        width = f.presentationWidth;
        height = f.presentationHeight;
        dprintf("(W,H)=%f,%f\n", width, height);
      }
      break;
    }
  }
  // Fetched before the interpreter lock is taken back, because GetDuration() gives that lock up
  // itself.
  const double duration = GetDuration();
  // Building the tuple needs the lock. This object is destroyed before the outer unlock, so the
  // two are undone in the right order and the caller gets its lock back.
  PyAutoLock locked;
  const float angle = OrientationOfTransform(t);
  m_fVideoWidth = static_cast<float>(width);
  m_fVideoHeight = static_cast<float>(height);
  // The code counts quarter turns: 1 for 90 degrees, 2 for 180, 3 for 270. An angle not within the
  // tolerance of one of these leaves 0.
  int code = 0;
  if (std::fabs(angle - vxclip::kPi / 2) < vxclip::kAngleEpsilon) code = 1;
  else if (std::fabs(angle - vxclip::kPi) < vxclip::kAngleEpsilon) code = 2;
  else if (std::fabs(angle - 3 * vxclip::kPi / 2) < vxclip::kAngleEpsilon) code = 3;
  dprintf("%s: Video(W,H,Angle)=(%f,%f,%f)\n", "GetVideoInfo", width, height, static_cast<double>(angle));
  const double w = m_fVideoWidth, h = m_fVideoHeight, d = duration, r = rate;
  // The format has thirteen letters for thirteen values: nine floats, the code, two strings and an
  // integer. The compiler need not catch a mismatch, so change both together. The duration is in
  // units of 1e-7 s.
  return Py_BuildValue("fffffffffissi", w, h, w, h, d, w, h, r, r, code, "", "", 0);
}

bool PyClipMaker::LoadVideoCursor(const wchar_t*, const wchar_t*) { return true; }
bool PyClipMaker::SetVideoCursor(const wchar_t*) { return true; }

// Works on a file of its own and leaves the open clip alone; m_pPlayer serves just as the helper
// for a rotated save.
bool PyClipMaker::GetThumbnail(wchar_t* file, double position, wchar_t* output) {
  VX_ONE_CALL_OR(m_csCall, false);
  PyAutoUnlock unlocked;
  const std::string in = PathOf(file), out = PathOf(output);
  // The tracks and the frames from one opening of the file.
  std::shared_ptr<vxmedia::Asset> asset;
  auto generator = vxmedia::VideoFrameSource::Open(in, &asset);
  if (!asset) return false;
  auto video = asset->TracksOfType(vxmedia::MediaType::Video);
  // A file without a video track, or one whose frames cannot be read, gives no thumbnail.
  if (video.empty() || !generator) return false;
  // Zero tolerance: the exact frame at the millisecond time.
  const double seconds = vxmedia::Time::FromSeconds(position * 1e-7, 1000).Seconds();
  // The frame comes with a reference of its own, which is released below whether or not the image
  // could be written.
  vxmedia::SampleBuffer* frame = generator->CopyFrame(seconds, true);
  if (!frame) return false;
  const bool ok = WriteUprightFrame(*m_pPlayer, frame, OrientationOfTransform(video.front()->transform), out);
  frame->Release();
  return ok;
}

float PyClipMaker::getVolume() {
  VX_ONE_CALL_OR(m_csCall, 0.0f);
  PyAutoUnlock unlocked;
  // Without a player the volume reads as 0.
  auto* p = m_pPlayer ? m_pPlayer->player() : nullptr;
  const float v = p ? p->Volume() : 0.0f;
  dprintf("%s: volume=%f\n", "getVolume", static_cast<double>(v));
  return v;
}

void PyClipMaker::setVolume(float volume) {
  VX_ONE_CALL_OR(m_csCall, );
  PyAutoUnlock unlocked;
  auto* p = m_pPlayer ? m_pPlayer->player() : nullptr;
  if (!p) return;
  p->SetVolume(volume);
  dprintf("%s: (IN:vol, OUT:vol)=(%f, %f)\n", "setVolume", static_cast<double>(volume),
          static_cast<double>(p->Volume()));
}

// The request is ignored; the volume stays as it is.
void PyClipMaker::setMute(bool) {}

void PyClipMaker::showShapeLayer(bool show) {
  VX_ONE_CALL_OR(m_csCall, );
  PyAutoUnlock unlocked;
  if (m_pShapeLayer) m_pShapeLayer->SetHidden(!show);
}

void PyClipMaker::drawShapeRect(float x, float y, float w, float h) {
  VX_ONE_CALL_OR(m_csCall, );
  PyAutoUnlock unlocked;
  if (!m_pShapeLayer) return;
  // The rectangle's y is measured from the top and the layer's from the bottom: in a layer 300
  // high, y = 20 and h = 50 give 300 - 20 - 50 = 230.
  const double hs = m_pShapeLayer->Frame().height;
  const float top = static_cast<float>(hs - y - h);
  m_pShapeLayer->SetPath({vxwin::Rect{x, top, w, h}});
  m_pShapeLayer->SetNeedsDisplay();
}

// Hiding and showing the view forces it to be drawn anew after the window returns. It ends up
// shown, whatever ShowVideo() set before.
void PyClipMaker::Redisplay() {
  if (!m_pVideoView) return;
  m_pVideoView->SetHidden(true);
  m_pVideoView->SetHidden(false);
  m_pVideoView->SetNeedsDisplay(true);
}

void PyClipMaker::deminiaturizeHandler(vxwin::NotificationCenter*, void* observer, const std::string&, const void*,
                                       const void*) {
  // The observer is the this pointer given to AddObserver() in the constructor, so the cast must
  // name that same class.
  if (observer) static_cast<PyClipMaker*>(observer)->Redisplay();
}

void PyClipMaker::becomeMainHandler(vxwin::NotificationCenter*, void* observer, const std::string&, const void*,
                                    const void*) {
  if (!observer) return;
  auto* self = static_cast<PyClipMaker*>(observer);
  // The picture is refreshed before the script hears of the change.
  self->Redisplay();
  self->CallBack("s", "WM_CMK_STATUS_BECOMEMAIN");
}
