// A player's sound through ALSA's default device (on PipeWire and
// PulseAudio desktops it reaches them): the item's mixed audio fed to one
// stream by a thread of its own. Its position follows the samples the
// device has played, but never runs ahead of the player's clock: a sink
// that takes samples faster than real time (a file, a null device) does
// not hurry playback.
#pragma once

#include <memory>

namespace vxmedia {

class Asset;
class PlayerClock;

class SoundOutput {
 public:
  // Null when the asset has no audio that decodes, or the default device
  // cannot be opened for its rate and channels.
  static std::unique_ptr<SoundOutput> Open(const std::shared_ptr<Asset>& asset, std::shared_ptr<PlayerClock> clock);
  // Drops what the device holds, ends the thread and closes the device.
  ~SoundOutput();
  SoundOutput(const SoundOutput&) = delete;
  SoundOutput& operator=(const SoundOutput&) = delete;

  // Plays from `position` (item seconds), the clock reading `now`; a
  // stream still playing is dropped first.
  void Start(double position, double now);
  // Drops what the device still holds.
  void Stop();
  // The item time at clock time `now` since the last Start: its position
  // plus what the device has played since, at most the clock time since;
  // never less than the value given before. When the device ends (the end
  // of the samples, or a failure) the clock carries on from there.
  double Position(double now);
  // A factor on the samples, clamped to 0..1; it acts on the samples not
  // yet handed to the device.
  void SetVolume(float volume);

 private:
  struct State;
  explicit SoundOutput(std::unique_ptr<State> state);
  std::unique_ptr<State> m_state;
};

}  // namespace vxmedia
