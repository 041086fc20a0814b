// The clip maker's video player: one file at a time on the media layer's
// player, a layer record for the host view, status and end events to the
// owner on the main queue, frame-exact seeks completed on the player's
// seek thread, and frame capture as upright
// PNG files from the video output or the image generator.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/MainQueue.h"
#include "platform/MediaFrames.h"
#include "platform/MediaLayer.h"
#include "platform/MediaPlayer.h"
#include "platform/Notifications.h"
#include "platform/WindowLayers.h"
#include "platform/Windows.h"
#include "support/MacImage.h"

class PyCallback;

namespace vxclip {
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kAngleEpsilon = 1.1920928955078125e-7;  // 2^-23
// x R G B words: B G R x in memory, as the layer's pictures.
constexpr uint32_t kSkipFirstLittle = vximageio::kAlphaNoneSkipFirst | vximageio::kByteOrder32Little;
}  // namespace vxclip

// Angle of a preferred transform {a, b, c, d, tx, ty} in [0, 2 pi); a
// mirror along one axis counts as upright (0).
float OrientationOfTransform(const double transform[6]);

// The image scaled by (sx, sy) into a new x R G B picture of
// trunc(width sx) x trunc(height sy); null when no context can be made.
MacUtil::ImageRef CreateScaledCGImageFromCGImage(const MacUtil::ImageRef& image, float sx, float sy);

class AVVideoPlayer : public vxwin::LayerDelegate {
 public:
  AVVideoPlayer();
  ~AVVideoPlayer();
  AVVideoPlayer(const AVVideoPlayer&) = delete;
  AVVideoPlayer& operator=(const AVVideoPlayer&) = delete;

  // `owner` receives the events ("s" with the event's name); may be null.
  void doinitialize(PyCallback* owner);
  void uninitialize();

  // The host view (not owned): the player layer becomes its layer's top
  // sublayer at its bounds; the same view again refits the layer.
  void setvideoview(vxwin::View* view);
  void addplayerlayer();

  // Blocks until the file's keys are loaded.
  bool openfile(const char* path);
  void setUpPlaybackOfAsset(const std::shared_ptr<vxmedia::URLAsset>& asset, const std::vector<std::string>& keys);
  // A non-null error is logged and presented (platform/Panels.h), modal
  // for windowForSheet's window; it returns once the alert is dismissed.
  void stopLoadingAnimationAndHandleError(const char* error);
  // The X window that shows the host view, 0 for none (no display, or no
  // view yet): the alert then stands alone.
  unsigned long windowForSheet() const;
  // The status of the current item (`object`: the player) and the layer's
  // readiness, by context; called on the thread that changed them.
  void observeValueForKeyPath(const char* keyPath, const void* object, double newValue, void* context);
  // The end-of-item notification's object.
  void playerItemDidReachEnd(const void* item);

  void fastforward(float rate);
  void rewind();
  void stepforward();
  void stepbackward();
  void seekto(double seconds);

  bool captureframebyseek(const char* path);
  bool captureframebyvideooutput(const char* path);
  float getorientation();
  void saveimage(const MacUtil::ImageRef& image, const char* path, float angle);

  void setupmatrix(const double* values);
  void resetmatrix();
  // From now on the player layer's contents are the frame shown at the
  // current time, upright as the track's transform turns it: asked for
  // every 1/30 s of playback, at each time jump and rate change, and when a
  // video becomes ready for display, and taken on a thread of this object
  // (the latest request only: frames that take longer are dropped). For a
  // view on the screen: the records alone need no pictures.
  void showframes();
  // No implicit animation of the player layer: the null action.
  vxwin::LayerAction actionForLayer(vxwin::Layer* layer, const std::string& key) override;

  // What the owner reads.
  vxmedia::Player* player() const { return m_player.get(); }
  const std::shared_ptr<vxmedia::Asset>& currentAsset() const;
  const std::shared_ptr<vxmedia::PlayerLayer>& playerLayer() const { return m_layer; }
  const std::shared_ptr<vxmedia::VideoOutput>& playerItemOutput() const { return m_output; }
  double currentTime() const;
  float rate() const;

 private:
  struct Item {
    std::shared_ptr<vxmedia::Asset> asset;
    std::shared_ptr<vxmedia::PlayerItem> item;
  };
  static void EndOfItem(vxwin::NotificationCenter*, void* observer, const std::string&, const void* object,
                        const void*);
  void Post(const char* event);
  void Deliver(const char* event);
  void Step(int frames);
  void PresentFrame();
  void AskForFrame();
  void StopFrames();

  PyCallback* pyInstance = nullptr;
  bool m_initialized = false;
  // Read by windowForSheet on the player's threads.
  std::atomic<vxwin::View*> playerView{nullptr};
  std::unique_ptr<vxmedia::Player> m_player;
  int m_statusToken = 0, m_readinessToken = 0;
  std::shared_ptr<vxmedia::PlayerLayer> m_layer;
  // Made once, on each new item in turn.
  std::shared_ptr<vxmedia::VideoOutput> m_output;
  std::unique_ptr<Item> m_item;
  // Guards the swap of m_item, and the making of m_layer, against their
  // readers on the main queue (the interface thread is the only writer).
  mutable std::mutex m_itemLock;
  // The item end notifications are compared with, read on the player's
  // threads.
  std::atomic<const void*> m_currentItem{nullptr};
  std::shared_ptr<vxmedia::DeliveryGate> m_gate;
  // The frames shown (showframes): the periodic observation, the thread
  // that takes them, and (on that thread) the item and time of the picture
  // given last.
  int m_framesToken = 0;
  struct Frames;
  std::unique_ptr<Frames> m_frames;
  std::weak_ptr<vxmedia::PlayerItem> m_framesItem;
  double m_framesTime = -1;
};
