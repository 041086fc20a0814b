#include "AudioBox.h"

#include <Python.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "support/CocoaHelper.h"
#include "support/DebugLog.h"

namespace {

std::string PathOf(const WCHAR* path) {
  MacUtil::Utf8 utf8(path);
  return utf8.m_pszPath ? utf8.m_pszPath : "";
}

// Seconds truncated toward zero, for a time at timescale 1; not a finite
// number gives 0. A time beyond a million years either way stays there
// (the player takes it to the start or the end): it would not fit.
int64_t WholeSeconds(float seconds) {
  constexpr float kFar = 3.2e13f;
  if (!std::isfinite(seconds)) return 0;
  return static_cast<int64_t>(std::trunc(std::max(-kFar, std::min(kFar, seconds))));
}

}  // namespace

void PlayerInspector::observeValueForKeyPath(const char* keyPath, double newValue, AudioBox* context) {
  if (std::string(keyPath) != "rate" || !context) return;
  const double rate = static_cast<float>(newValue);
  // Delivered on the main queue, as the boundary events are, rather than
  // on the reporting thread: the player reports the rate's fall at an
  // item's end on its own clock thread, and Close, which runs with the
  // interpreter lock, waits for a running observer, so a delivery that
  // took the lock there would wait for it forever.
  AudioBox::Deliver(m_gate, [context, rate] { context->CallBack("sf", "Rate Change", rate); });
}

void AudioBox::Deliver(std::shared_ptr<vxmedia::DeliveryGate> gate, std::function<void()> work) {
  vxmedia::MainQueue::Get().Post([gate, work] {
    if (!gate->Begin()) return;
    vxmedia::DeliveryEnding ending(*gate);
    PyAutoLock locked(PyAutoLock::kSkipAtExit);
    // Closed while this delivery waited for the lock: the box may be gone.
    if (locked.Held() && gate->IsOpen()) work();
  });
}

AudioBox::AudioBox() : _timeObserver(nullptr), _loopAtItemEnd(false), _numOfLoops(0) {}

AudioBox::~AudioBox() { Close(); }

bool AudioBox::Open(const WCHAR* path) {
  // The callable that hears the answer may delete the box: the busy lock
  // stays alive for this call's own release of it.
  const std::shared_ptr<std::recursive_mutex> busy = m_csCall;
  VX_ONE_CALL_OR(*busy, false);
  dprintf("%s\n", "bool AudioBox::Open(const WCHAR *)");
  if (!path) {
    dprintf("%s: Empty filename\n", "bool AudioBox::Open(const WCHAR *)");
    CallBack("s", "OpenFail");
    return false;
  }
  Close();
  std::string file = PathOf(path);
  {
    // Making the player opens and reads the file and opens the audio device,
    // which can take long: other script threads run meanwhile, as around
    // every native call that can take time (a call of theirs on this box
    // gets the busy answer).
    PyAutoUnlock unlocked;
    _player = std::make_unique<vxmedia::Player>(file, vxmedia::Player::Sound::Device);
  }
  if (_player->GetStatus() == vxmedia::Player::Status::Failed) {
    dprintf("%s: initWithURL fail\n", "bool AudioBox::Open(const WCHAR *)");
    Close();
    CallBack("s", "OpenFail");
    return false;
  }
  m_gate = std::make_shared<vxmedia::DeliveryGate>();
  _playerInspector = std::make_unique<PlayerInspector>(m_gate);
  const float seconds = static_cast<float>(_player->ItemDuration().Seconds());
  const int64_t whole = WholeSeconds(seconds);
  auto gate = m_gate;
  vxmedia::Player::Token token = _player->AddBoundaryTimeObserver({vxmedia::Time{whole, 1}}, [this, gate] {
    Deliver(gate, [this] { OnBoundary(); });
  });
  _timeObserver = reinterpret_cast<void*>(static_cast<intptr_t>(token));
  PlayerInspector* inspector = _playerInspector.get();
  inspector->rateToken = _player->AddObserver(
      "rate", [inspector, this](double value) { inspector->observeValueForKeyPath("rate", value, this); });
  inspector->statusToken = _player->AddObserver(
      "status", [inspector, this](double value) { inspector->observeValueForKeyPath("status", value, this); });
  CallBack("s", "OpenOK");
  return true;
}

void AudioBox::OnBoundary() {
  dprintf("%s: _loopAtItemEnd=%d, _numOfLoops=%d\n", "void AudioBox::OnBoundary()", _loopAtItemEnd ? 1 : 0,
          _loopAtItemEnd ? _numOfLoops + 1 : _numOfLoops);
  if (_loopAtItemEnd) {
    StopNow();
    PlayNow();
    ++_numOfLoops;
    // Last: the callable may close or delete the box.
    CallBack("s", "Repeat");
  } else {
    CallBack("s", "Complete");
  }
}

void AudioBox::Close() {
  dprintf("%s\n", "void AudioBox::Close()");
  _numOfLoops = 0;
  if (_player) {
    if (_playerInspector) {
      if (_playerInspector->rateToken) _player->RemoveObserver(_playerInspector->rateToken);
      if (_playerInspector->statusToken) _player->RemoveObserver(_playerInspector->statusToken);
    }
    if (_timeObserver) _player->RemoveTimeObserver(static_cast<int>(reinterpret_cast<intptr_t>(_timeObserver)));
  }
  if (m_gate) {
    m_gate->Close([](const std::function<void()>& wait) {
      PyAutoUnlock unlocked;
      wait();
    });
    m_gate.reset();
  }
  {
    PyAutoUnlock unlocked;
    _player.reset();
  }
  _playerInspector.reset();
  _timeObserver = nullptr;
}

void AudioBox::Play() {
  VX_ONE_CALL_OR(*m_csCall, );
  dprintf("%s\n", "void AudioBox::Play()");
  PlayNow();
}

void AudioBox::PlayNow() {
  if (_player) _player->Play();
}

void AudioBox::Pause() {
  VX_ONE_CALL_OR(*m_csCall, );
  dprintf("%s\n", "void AudioBox::Pause()");
  if (_player) _player->Pause();
}

void AudioBox::Stop() {
  VX_ONE_CALL_OR(*m_csCall, );
  dprintf("%s\n", "void AudioBox::Stop()");
  StopNow();
}

void AudioBox::StopNow() {
  if (_player) {
    _player->Pause();
    _player->Seek(vxmedia::Time{0, 1});
  }
}

bool AudioBox::SetPos(float seconds) {
  VX_ONE_CALL_OR(*m_csCall, false);
  dprintf("%s\n", "bool AudioBox::SetPos(float)");
  if (!_player) return false;
  _player->Seek(vxmedia::Time{WholeSeconds(seconds), 1});
  return true;
}

void AudioBox::SetLoop(bool loop) {
  dprintf("%s\n", "void AudioBox::SetLoop(bool)");
  _loopAtItemEnd = loop;
}

bool AudioBox::SetVolume(float volume) {
  VX_ONE_CALL_OR(*m_csCall, false);
  dprintf("%s\n", "bool AudioBox::SetVolume(float)");
  if (!(volume >= 0.0f && volume <= 1.0f)) {
    dprintf("%s: Invalid Argument\n", "bool AudioBox::SetVolume(float)");
    return false;
  }
  if (!_player) return false;
  _player->SetVolume(volume);
  return true;
}

float AudioBox::GetPos() {
  VX_ONE_CALL_OR(*m_csCall, 0.0f);
  dprintf("%s\n", "float AudioBox::GetPos()");
  return _player ? static_cast<float>(_player->CurrentTime().Seconds()) : 0.0f;
}

bool AudioBox::GetLoop() {
  dprintf("%s\n", "bool AudioBox::GetLoop()");
  return _loopAtItemEnd;
}

float AudioBox::GetVolume() {
  VX_ONE_CALL_OR(*m_csCall, 0.0f);
  dprintf("%s\n", "float AudioBox::GetVolume()");
  return _player ? _player->Volume() : 0.0f;
}

float AudioBox::GetDuration() {
  VX_ONE_CALL_OR(*m_csCall, 0.0f);
  dprintf("%s\n", "float AudioBox::GetDuration()");
  return _player ? static_cast<float>(_player->ItemDuration().Seconds()) : 0.0f;
}

int AudioBox::GetRepeatCount() {
  dprintf("%s\n", "int AudioBox::GetRepeatCount()");
  return _numOfLoops;
}

PyObject* AudioBox::CheckFile(const WCHAR* path) {
  dprintf("%s\n", "PyObject *AudioBox::CheckFile(const WCHAR *)");
  bool playable = false;
  if (path) {
    std::string file = PathOf(path);
    // Opening the asset reads the file, which can take long: other script
    // threads run meanwhile, as around every native call that can take time.
    PyAutoUnlock unlocked;
    auto asset = vxmedia::Asset::Open(file);
    playable = asset && asset->IsPlayable();
  }
  return Py_BuildValue("(is)", playable ? 1 : 0, "");
}

bool AudioBox::CheckAudioDevice() {
  dprintf("%s\n", "bool AudioBox::CheckAudioDevice()");
  return false;
}

bool IsDRMProtected(const WCHAR*) { return false; }
