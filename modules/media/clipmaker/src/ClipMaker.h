// The clip maker object behind _PyClipMaker: a video in a view placed in
// one of the editor's windows, transport, range marks checked every 1/3 s,
// zoom, an overlay rectangle, video information and PNG frames. With a
// display the view is shown in an X window of its own (Screen.h).
#pragma once

#include <Python.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/OneCall.h"
#include "support/PyCallback.h"

class AVVideoPlayer;
namespace vxwin {
class NotificationCenter;
class ScreenWindow;
class ShapeLayer;
class View;
}  // namespace vxwin

class IPyClipMaker {
 public:
  virtual bool Doinitialize(bool) = 0;
  virtual bool Uninitialize() = 0;
  virtual void SetCallback(PyObject* callable) = 0;
  virtual bool SetVideoWnd(void* window, int left, int top, int right, int bottom) = 0;
  virtual bool SetTransform(float tx, float ty, float sx, float sy, float e) = 0;
  virtual bool SetPreviewRect(float left, float top, float right, float bottom) = 0;
  virtual bool ShowVideo(bool show) = 0;
  virtual bool OpenFile(wchar_t* path, bool, bool, int) = 0;
  virtual bool Play() = 0;
  virtual bool Pause() = 0;
  virtual bool Stop() = 0;
  virtual bool Seek(double position, bool) = 0;
  virtual bool FastForward(float rate) = 0;
  virtual bool StepForward() = 0;
  virtual bool StepBackward() = 0;
  virtual bool SetTT(float, float, float, bool) = 0;
  virtual bool Snapshot(wchar_t* path) = 0;
  virtual bool SetMarkPos(double begin, double end) = 0;
  virtual bool SetRealtimePreview(bool, int) = 0;
  virtual double GetCurrentPos() = 0;
  virtual double GetDuration() = 0;
  virtual PyObject* GetVideoInfo(wchar_t*) = 0;
  virtual bool LoadVideoCursor(const wchar_t*, const wchar_t*) = 0;
  virtual bool SetVideoCursor(const wchar_t*) = 0;
  virtual bool GetThumbnail(wchar_t* file, double position, wchar_t* output) = 0;
};

// Calls of several script threads on one object: one runs at a time (each
// gives the interpreter lock up while the player works), and a call that
// finds another thread's call running answers its failure (false, 0, None,
// nothing done), touching nothing.
class PyClipMaker : public IPyClipMaker, public PyCallback {
 public:
  PyClipMaker();
  virtual ~PyClipMaker();

  bool Doinitialize(bool) override;
  bool Uninitialize() override;
  void SetCallback(PyObject* callable) override;
  bool SetVideoWnd(void* window, int left, int top, int right, int bottom) override;
  bool SetTransform(float tx, float ty, float sx, float sy, float e) override;
  bool SetPreviewRect(float left, float top, float right, float bottom) override;
  bool ShowVideo(bool show) override;
  bool OpenFile(wchar_t* path, bool, bool, int) override;
  bool Play() override;
  bool Pause() override;
  bool Stop() override;
  bool Seek(double position, bool) override;
  bool FastForward(float rate) override;
  bool StepForward() override;
  bool StepBackward() override;
  bool SetTT(float, float, float, bool) override;
  bool Snapshot(wchar_t* path) override;
  bool SetMarkPos(double begin, double end) override;
  bool SetRealtimePreview(bool, int) override;
  double GetCurrentPos() override;
  double GetDuration() override;
  PyObject* GetVideoInfo(wchar_t*) override;
  bool LoadVideoCursor(const wchar_t*, const wchar_t*) override;
  bool SetVideoCursor(const wchar_t*) override;
  bool GetThumbnail(wchar_t* file, double position, wchar_t* output) override;
  virtual float getVolume();
  virtual void setVolume(float volume);
  virtual void setMute(bool);
  virtual void showShapeLayer(bool show);
  virtual void drawShapeRect(float x, float y, float w, float h);

  void initShapeLayer();
  // The window notifications (deminiaturized, became main) of the
  // application's centre; `observer` is the object.
  static void deminiaturizeHandler(vxwin::NotificationCenter* center, void* observer, const std::string& name,
                                   const void* object, const void* userInfo);
  static void becomeMainHandler(vxwin::NotificationCenter* center, void* observer, const std::string& name,
                                const void* object, const void* userInfo);

  // For native tests: the records placed.
  const vxwin::View* videoView() const { return m_pVideoView.get(); }
  const vxwin::ShapeLayer* shapeLayer() const { return m_pShapeLayer.get(); }
  AVVideoPlayer* player() const { return m_pPlayer.get(); }
  // The view's window on the screen (null without a display).
  const vxwin::ScreenWindow* screenWindow() const { return m_pScreen.get(); }

 private:
  void Redisplay();

  std::unique_ptr<AVVideoPlayer> m_pPlayer;
  std::shared_ptr<vxwin::View> m_pVideoView;
  std::shared_ptr<vxwin::ShapeLayer> m_pShapeLayer;
  std::unique_ptr<vxwin::ScreenWindow> m_pScreen;
  int m_timeObserver = 0;
  // Held by the script's call that runs (vxsupport::OneCall).
  std::recursive_mutex m_csCall;
  double m_timeMarkBegin = -1.0;
  double m_timeMarkEnd = -1.0;
  float m_fVideoWidth = 0, m_fVideoHeight = 0;
};

// Hide the visible items of the main menu's submenus / show them again.
void disableAppleMenu();
void restoreAppleMenu();
