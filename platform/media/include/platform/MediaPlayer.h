// Playback: a player of one item at a time with a clock of its own,
// seeks completed on a seek thread, periodic observers on the main queue,
// boundary-time observers and "rate" / "status" observations; items step
// by frames and give their frames to video outputs. A player made to
// play sound (Player::Sound::Device) plays its item's audio at rate 1
// through ALSA's default device, and its clock then follows the device;
// without a device, at other rates and on a manual clock it runs as the
// sound would. Observers are called on the thread that made the
// change (the player's clock thread for a boundary or the end); they must
// not call back into the player on that thread and should post their work
// (to the main queue).
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/MediaFrames.h"
#include "platform/MediaLayer.h"
#include "platform/WindowLayers.h"

namespace vxmedia {

class Player;
class DeliveryGate;
class SoundOutput;

// The time base players run on.
class PlayerClock {
 public:
  virtual ~PlayerClock() = default;
  virtual double Now() = 0;
  virtual void Attach(Player*) {}
  virtual void Detach(Player*) {}
  // True when the clock drives its players itself (no clock thread).
  virtual bool IsManual() const { return false; }
};

// A clock advanced by hand; each advance checks the attached players on
// the calling thread.
class ManualPlayerClock : public PlayerClock {
 public:
  double Now() override;
  void Attach(Player* player) override;
  void Detach(Player* player) override;
  bool IsManual() const override { return true; }
  void Advance(double seconds);

 private:
  std::mutex m_lock;
  double m_now = 0;
  std::vector<Player*> m_players;
};

// The clock of players made from now on (null: the steady system clock).
void SetDefaultPlayerClock(std::shared_ptr<PlayerClock> clock);

// The end of an item: posted on the application's notification centre
// (vxwin::NotificationCenter::Get()) with the item as the object, on the
// thread that found the end.
extern const char* const kPlayerItemDidPlayToEndTime;

// One file to play. Its status is 0 (unknown) until it is made ready: 1
// once its first packet decodes, or 2 with an error text.
class PlayerItem {
 public:
  enum class Status { Unknown = 0, ReadyToPlay = 1, Failed = 2 };

  // A null asset fails when the item is made ready.
  explicit PlayerItem(std::shared_ptr<Asset> asset);
  ~PlayerItem();
  PlayerItem(const PlayerItem&) = delete;
  PlayerItem& operator=(const PlayerItem&) = delete;

  Status GetStatus() const { return static_cast<Status>(m_status.load()); }
  std::string Error() const;
  const std::shared_ptr<Asset>& GetAsset() const { return m_asset; }
  // The asset's duration (an all-zero time without an asset).
  Time Duration() const;

  // An output serves one item at a time: false for a null output or one
  // on another item (remove it there first). Adding it again is true.
  bool AddOutput(const std::shared_ptr<VideoOutput>& output);
  void RemoveOutput(const std::shared_ptr<VideoOutput>& output);
  std::vector<std::shared_ptr<VideoOutput>> Outputs() const;

  // Moves the item's time `count` whole frames (at its first video track's
  // nominal frame rate) from the frame shown now, clamped to [0, duration];
  // playback pauses there. Nothing unless the item is a player's current
  // item with a video track and a frame rate.
  void StepByCount(int64_t count);

 private:
  friend class Player;
  void Prepare();

  std::shared_ptr<Asset> m_asset;
  std::atomic<int> m_status{0};
  std::atomic<Player*> m_player{nullptr};  // the player it is current in
  mutable std::mutex m_lock;
  std::string m_error;
  std::vector<std::shared_ptr<VideoOutput>> m_outputs;
};

class Player {
 public:
  using Status = PlayerItem::Status;
  using Token = int;
  using SeekCompletion = std::function<void(bool finished)>;
  enum class Sound { Off, Device };

  // A player without an item.
  Player();
  // A player without an item; with Sound::Device each item made current
  // plays its audio on the default device, opened once the item is ready:
  // before "status" tells so for an item prepared here, just after for one
  // made ready before (none when it cannot be opened).
  explicit Player(Sound sound);
  // A player of one file whose item is made ready here: a file that cannot
  // be opened or has nothing playable is failed at once. With
  // Sound::Device the default audio device is opened here for the file's
  // audio (none when it cannot be; another item replacing this one plays
  // no sound).
  explicit Player(const std::string& path, Sound sound = Sound::Off);
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // Makes `item` current at time 0 (null: none). "status" observers are
  // called with 0 on this thread, then with 1 or 2 on the player's item
  // thread once the item is ready or failed.
  void ReplaceCurrentItem(std::shared_ptr<PlayerItem> item);
  std::shared_ptr<PlayerItem> CurrentItem();
  // The current item's status (unknown without one).
  Status GetStatus();
  // The current item's asset duration (an all-zero time without one).
  Time ItemDuration();
  void Play();
  void Pause();
  // Any rate: 0 pauses, below 0 plays backward (stopping at the start).
  // Nothing without an item or with a failed one.
  void SetRate(float rate);
  float Rate();
  // The current time becomes `time` at once.
  void Seek(Time time);
  // The same, then `completion` on the player's seek thread: finished, or
  // not when a later seek came before this one completed. The position is
  // the requested one within any tolerance (the clock lands there).
  void Seek(Time time, Time toleranceBefore, Time toleranceAfter, SeekCompletion completion);
  Time CurrentTime();
  // The sound's samples are scaled by the volume (clamped to 0..1).
  void SetVolume(float volume);
  float Volume();

  // `block` on the main queue with the current time: every `interval` of
  // item time while playing (once for each check of the clock that passed
  // a multiple of it, either way), at each time jump (a seek, a step) and
  // at each change of the rate (the end of the item included). 0 for an
  // interval that is not a positive number.
  Token AddPeriodicTimeObserver(Time interval, std::function<void(Time)> block);
  // Called once each time playback passes one of `times` going forward.
  Token AddBoundaryTimeObserver(const std::vector<Time>& times, std::function<void()> handler);
  // Periodic calls still queued are dropped; a running one is waited for
  // unless this runs on the main queue: none starts after this returns.
  void RemoveTimeObserver(Token token);
  // "rate" or "status" (the current item's); called with the new value
  // after each change.
  Token AddObserver(const std::string& keyPath, std::function<void(double)> observer);
  // Removes any observer, as RemoveTimeObserver does.
  void RemoveObserver(Token token);

  // Checks for passed boundaries and the end; the clock's work.
  void Check();

 private:
  struct Observer {
    Token token;
    std::string keyPath;
    std::vector<double> boundaries;  // seconds; empty for a key observer
    std::function<void()> handler;
    std::function<void(double)> observer;
    double interval = 0;   // seconds; 0 unless periodic
    double lastIndex = 0;  // multiple of the interval at the last call
    std::function<void(Time)> periodic;
    std::shared_ptr<DeliveryGate> gate;  // a periodic observer's calls
    // A key or boundary observer's calls running now, by thread (under
    // m_lock); a removed observer takes no more.
    std::vector<std::thread::id> callers;
    bool removed = false;
  };
  using Observers = std::vector<std::shared_ptr<Observer>>;
  friend class PlayerItem;
  void StepItem(const PlayerItem* item, int64_t count);
  // Every periodic observer, each set at `position` (for a jump or a rate
  // change).
  Observers PeriodicLocked(double position);
  static void PostPeriodic(const Observers& observers, double position);
  double PositionLocked(double now) const;
  // The sound plays from the anchor while the rate is 1, and is silent
  // otherwise.
  void SoundFollowsLocked(double now);
  // `sound` becomes the current item's, playing from the position now when
  // the rate is 1; nothing when `item` is no longer current (a safeguard:
  // the item's thread is joined before another item is made current).
  void AttachSound(const std::shared_ptr<PlayerItem>& item, std::unique_ptr<SoundOutput> sound);
  bool CanPlayLocked() const;
  void Notify(const std::string& keyPath, double value);
  // Calls of key and boundary observers: each is entered under m_lock
  // while the observer is still there, and removal waits for the calls on
  // other threads to leave.
  void CallObservers(const Observers& observers, const std::function<void(Observer&)>& call);
  void ClockThread();
  void SeekThread();

  std::shared_ptr<PlayerClock> m_clock;
  std::unique_ptr<SoundOutput> m_sound;  // null: no sound
  bool m_itemSound = false;              // each current item's sound plays
  std::shared_ptr<PlayerItem> m_item;
  double m_duration = 0;

  std::mutex m_lock;
  double m_anchorPosition = 0;  // seconds at m_anchorTime
  double m_anchorTime = 0;      // clock time
  double m_lastChecked = 0;     // position of the last check
  float m_rate = 0;
  float m_volume = 1;
  Token m_nextToken = 1;
  Observers m_observers;
  std::condition_variable m_callsLeft;

  struct Thread;
  std::unique_ptr<Thread> m_thread;
  struct Seeks;
  std::unique_ptr<Seeks> m_seeks;
  std::thread m_itemThread;  // makes the current item ready
};

// The layer that shows a player's pictures in a host view. It is ready for
// display once the player's current item with a video track is ready (its
// first frame decoded), and not ready again at the next item.
class PlayerLayer : public vxwin::Layer {
 public:
  explicit PlayerLayer(Player* player);
  ~PlayerLayer() override;

  // The player whose pictures are shown (null: none).
  void SetPlayer(Player* player);
  bool ReadyForDisplay() const { return m_ready.load(); }
  // "readyForDisplay": called with the new value after each change (on the
  // player's thread), and at once with the value now when `initial`.
  Player::Token AddObserver(const std::string& keyPath, std::function<void(double)> observer, bool initial);
  void RemoveObserver(Player::Token token);

  std::string videoGravity = "AVLayerVideoGravityResizeAspect";
  bool needsDisplayOnBoundsChange = true;

 private:
  void PlayerStatus(Player* player, double status);

  Player* m_player = nullptr;
  Player::Token m_statusToken = 0;
  std::atomic<bool> m_ready{false};
  std::mutex m_lock;
  Player::Token m_nextToken = 1;
  std::vector<std::pair<Player::Token, std::shared_ptr<std::function<void(double)>>>> m_observers;
};

}  // namespace vxmedia
