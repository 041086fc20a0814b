// Playback: a player of one file with a clock of its own, boundary-time
// observers and "rate" / "status" observations. The stand-in plays no
// sound (there is no audio device on the build machines): its clock runs
// as the sound would. Observers are called on the thread that made the
// change (the player's clock thread for a boundary or the end); they must
// not call back into the player on that thread and should post their work
// (to the main queue).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "MediaLayer.h"

namespace vxmedia {

class Player;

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

class Player {
 public:
  enum class Status { Unknown = 0, ReadyToPlay = 1, Failed = 2 };
  using Token = int;

  // The status is decided here: a file that cannot be opened or has
  // nothing playable is failed at once.
  explicit Player(const std::string& path);
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  Status GetStatus() const { return m_status; }
  // The current item's asset duration (an all-zero time when failed).
  Time ItemDuration() const;
  void Play();
  void Pause();
  // Any rate: 0 pauses, below 0 plays backward (stopping at the start).
  void SetRate(float rate);
  float Rate();
  void Seek(Time time);
  Time CurrentTime();
  void SetVolume(float volume);
  float Volume();

  // Called once each time playback passes one of `times` going forward.
  Token AddBoundaryTimeObserver(const std::vector<Time>& times, std::function<void()> handler);
  void RemoveTimeObserver(Token token);
  // "rate" or "status"; called with the new value after each change.
  Token AddObserver(const std::string& keyPath, std::function<void(double)> observer);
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
  };
  double PositionLocked(double now) const;
  void Notify(const std::string& keyPath, double value);
  void ClockThread();

  std::shared_ptr<PlayerClock> m_clock;
  std::shared_ptr<Asset> m_asset;
  Status m_status = Status::Unknown;
  double m_duration = 0;

  std::mutex m_lock;
  double m_anchorPosition = 0;  // seconds at m_anchorTime
  double m_anchorTime = 0;      // clock time
  double m_lastChecked = 0;     // position of the last check
  float m_rate = 0;
  float m_volume = 1;
  Token m_nextToken = 1;
  std::vector<std::shared_ptr<Observer>> m_observers;

  struct Thread;
  std::unique_ptr<Thread> m_thread;
};

// The layer that shows a player's pictures in a host view: a plain record
// (nothing is drawn on screen here).
struct PlayerLayer {
  double frame[4] = {0, 0, 0, 0};  // x y width height in the host layer
  bool hidden = false;
  bool readyForDisplay = false;
  bool needsDisplayOnBoundsChange = true;
  std::string videoGravity = "AVLayerVideoGravityResizeAspect";
  // 4 x 4, row-major m11..m44; the identity.
  double transform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

}  // namespace vxmedia
