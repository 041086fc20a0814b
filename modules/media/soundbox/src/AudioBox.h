// The audio box: one audio file played through the media layer's player,
// looping at its last whole second, with events to a script callable.
#pragma once

#include <memory>
#include <mutex>

#include "platform/MainQueue.h"
#include "platform/MediaPlayer.h"
#include "support/OneCall.h"
#include "support/PyCallback.h"

typedef wchar_t WCHAR;

class AudioBox;

// Observer of the player's "rate" and "status"; its context is the box.
class PlayerInspector {
 public:
  explicit PlayerInspector(std::shared_ptr<vxmedia::DeliveryGate> gate) : m_gate(std::move(gate)) {}
  // On the thread that reports the change: the event goes to the main queue.
  void observeValueForKeyPath(const char* keyPath, double newValue, AudioBox* context);

  vxmedia::Player::Token rateToken = 0;
  vxmedia::Player::Token statusToken = 0;

 private:
  std::shared_ptr<vxmedia::DeliveryGate> m_gate;
};

// Calls of several script threads on one box: one runs at a time (Open gives
// the interpreter lock up while it replaces the player), and a call that
// finds another thread's call running answers as a box with nothing open
// (false, 0, nothing done), touching nothing.
class AudioBox : public PyCallback {
 public:
  AudioBox();
  ~AudioBox() override;

  bool Open(const WCHAR* path);
  void Play();
  void Pause();
  void Stop();
  bool SetPos(float seconds);
  void SetLoop(bool loop);
  bool SetVolume(float volume);
  float GetPos();
  bool GetLoop();
  float GetVolume();
  float GetDuration();
  int GetRepeatCount();
  // A new (int, str) pair.
  PyObject* CheckFile(const WCHAR* path);
  bool CheckAudioDevice();

 private:
  friend class PlayerInspector;
  void Close();
  void OnBoundary();
  // Play and Stop without the busy lock, for the boundary handler (it runs
  // while Open may be waiting for it).
  void PlayNow();
  void StopNow();
  // Runs `work` on the main queue with the interpreter lock, unless the
  // gate closed first.
  static void Deliver(std::shared_ptr<vxmedia::DeliveryGate> gate, std::function<void()> work);

  std::unique_ptr<vxmedia::Player> _player;
  std::unique_ptr<PlayerInspector> _playerInspector;
  void* _timeObserver;
  bool _loopAtItemEnd;
  int _numOfLoops;
  std::shared_ptr<vxmedia::DeliveryGate> m_gate;  // this open's deliveries
  // Held by the script's call that runs (vxsupport::OneCall); shared, so
  // that a call whose callable deletes the box still lets it go.
  std::shared_ptr<std::recursive_mutex> m_csCall = std::make_shared<std::recursive_mutex>();
};

bool IsDRMProtected(const WCHAR* path);
