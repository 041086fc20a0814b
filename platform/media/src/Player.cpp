// The player: a position that runs with its clock at its rate (or with
// its sound's device), periodic observers, boundaries and the end checked
// by the clock's thread (or by a manual clock's advance).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <thread>

#include "platform/MainQueue.h"
#include "platform/MediaFrames.h"
#include "platform/MediaPlayer.h"
#include "platform/Notifications.h"
#include "SoundOutput.h"

namespace vxmedia {

namespace {

// Keeps a playback position as an anchor (a position and the clock time it held) plus a rate, and
// works out the current position from these when asked. Play, pause, seek and step move the anchor
// under the player's lock, then tell observers after releasing it. Check, run by the clock thread
// or by a manual clock's advance, compares the position with the last one checked and finds passed
// boundaries, new periodic intervals and the end. Rate, status and boundary calls run on the
// thread that caused them, periodic ones on the main queue, and seek completions on a thread of
// their own.
class SystemPlayerClock : public PlayerClock {
 public:
  double Now() override {
    using namespace std::chrono;
    // A steady clock does not jump when the system's time is set. Its starting point is arbitrary,
    // so only differences between two readings mean something.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
  }
};

std::mutex g_defaultLock;
std::shared_ptr<PlayerClock> g_defaultClock;

std::shared_ptr<PlayerClock> DefaultClock() {
  std::lock_guard<std::mutex> hold(g_defaultLock);
  // Made on first use, and again after the default was set to null.
  if (!g_defaultClock) g_defaultClock = std::make_shared<SystemPlayerClock>();
  return g_defaultClock;
}

}  // namespace

// Affects players built afterwards only: a player takes its clock in its constructor and keeps it.
void SetDefaultPlayerClock(std::shared_ptr<PlayerClock> clock) {
  std::lock_guard<std::mutex> hold(g_defaultLock);
  g_defaultClock = std::move(clock);
}

double ManualPlayerClock::Now() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_now;
}

void ManualPlayerClock::Attach(Player* player) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_players.push_back(player);
}

void ManualPlayerClock::Detach(Player* player) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_players.erase(std::remove(m_players.begin(), m_players.end(), player), m_players.end());
}

void ManualPlayerClock::Advance(double seconds) {
  std::vector<Player*> players;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_now += seconds;
    // The list is copied so that Check runs without this lock: Check asks the clock for Now, which
    // takes the same lock and would wait forever.
    players = m_players;
  }
  // A player is destroyed only by its owner, never during its owner's
  // advance of the clock.
  for (Player* p : players) p->Check();
}

const char* const kPlayerItemDidPlayToEndTime = "AVPlayerItemDidPlayToEndTimeNotification";

PlayerItem::PlayerItem(std::shared_ptr<Asset> asset) : m_asset(std::move(asset)) {}

// Outputs are shared and may outlive the item, so each is told to let go of it.
PlayerItem::~PlayerItem() {
  for (auto& o : m_outputs) o->Detach(this);
}

bool PlayerItem::AddOutput(const std::shared_ptr<VideoOutput>& output) {
  // Attached before it is listed, so an output that refuses never appears in Outputs. An output
  // added twice is listed once.
  if (!output || !output->Attach(this, m_asset ? m_asset->Path() : std::string())) return false;
  std::lock_guard<std::mutex> hold(m_lock);
  if (std::find(m_outputs.begin(), m_outputs.end(), output) == m_outputs.end()) m_outputs.push_back(output);
  return true;
}

void PlayerItem::RemoveOutput(const std::shared_ptr<VideoOutput>& output) {
  {
    std::lock_guard<std::mutex> hold(m_lock);
    auto at = std::find(m_outputs.begin(), m_outputs.end(), output);
    if (at == m_outputs.end()) return;
    m_outputs.erase(at);
  }
  // Detached after the lock is released, and only if it was listed: an unknown output returned
  // above.
  output->Detach(this);
}

std::vector<std::shared_ptr<VideoOutput>> PlayerItem::Outputs() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_outputs;
}

void PlayerItem::StepByCount(int64_t count) {
  // The player sets this pointer when it takes the item and clears it when it lets go, so an item
  // without a player ignores the step. StepItem checks again, under the player's lock, that the
  // item is still the current one.
  if (Player* player = m_player.load(std::memory_order_acquire)) player->StepItem(this, count);
}

std::string PlayerItem::Error() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_error;
}

Time PlayerItem::Duration() const { return m_asset ? m_asset->Duration() : Time(); }

// Runs on the caller's thread and may take a while, as it opens the file again to decode a
// picture. A file with sound only skips that and is ready once its asset is playable.
void PlayerItem::Prepare() {
  const char* error = nullptr;
  if (!m_asset) {
    error = "The file could not be opened.";
  } else if (!m_asset->IsPlayable()) {
    error = "The file has no track that can be decoded.";
  } else if (!m_asset->TracksOfType(MediaType::Video).empty()) {
    // The first picture decodes: the item is ready (and its layer can show it).
    std::unique_ptr<VideoFrameSource> frames = VideoFrameSource::Open(m_asset->Path());
    SampleBuffer* first = frames ? frames->CopyFrame(0, false) : nullptr;
    if (first) {
      // Only the fact that it decoded matters; the reference is given back at once.
      first->Release();
    } else {
      error = "The first picture could not be decoded.";
    }
  }
  if (error) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_error = error;
  }
  // Stored after the error text, so that whoever sees Failed can already read the reason.
  m_status.store(static_cast<int>(error ? Status::Failed : Status::ReadyToPlay));
}

// Exists only for a clock that runs by itself. With a manual clock m_thread stays null, which is
// how SetRate and the destructor tell the two cases apart.
struct Player::Thread {
  std::mutex lock;
  std::condition_variable wake;
  bool stopping = false;
  // Set under `lock` by a change of rate: the clock thread, which read the
  // rate before it waits, looks again rather than sleep through it.
  bool poked = false;
  std::thread thread;
};

// Seeks wait here for their completion, in order; a seek requested while
// earlier ones wait overtakes them.
struct Player::Seeks {
  struct Request {
    SeekCompletion completion;
    // Turned to false while the request waits, by a later seek or by the player's destruction.
    // Once the seek thread has taken the request out, its value is settled.
    bool finished = true;
  };
  std::mutex lock;
  std::condition_variable wake;
  std::deque<Request> pending;
  bool stopping = false;
  std::thread thread;
};

Player::Player() : m_clock(DefaultClock()) {
  m_anchorTime = m_clock->Now();
  if (m_clock->IsManual()) {
    m_clock->Attach(this);
  } else {
    m_thread = std::make_unique<Thread>();
    // Started after m_thread is set, because ClockThread locks m_thread->lock as its first act.
    m_thread->thread = std::thread([this] { ClockThread(); });
  }
}

Player::Player(Sound sound) : Player() { m_itemSound = sound == Sound::Device; }

// Prepares the item before returning, so its status is already ready or failed. An asset that
// cannot be opened still gives an item, whose Prepare then fails with an error text.
Player::Player(const std::string& path, Sound sound) : Player() {
  std::shared_ptr<Asset> asset;
  try {
    asset = Asset::Open(path);
  } catch (...) {
    asset = nullptr;
  }
  auto item = std::make_shared<PlayerItem>(asset);
  item->Prepare();
  std::unique_ptr<SoundOutput> output;
  if (sound == Sound::Device && !m_clock->IsManual() && item->GetStatus() == Status::ReadyToPlay)
    output = SoundOutput::Open(asset, m_clock);
  // The delegated constructor has already started the clock thread or attached to the clock, so
  // the item and sound are put in place under the lock.
  std::lock_guard<std::mutex> hold(m_lock);
  m_sound = std::move(output);
  m_item = std::move(item);
  m_item->m_player.store(this, std::memory_order_release);
  const double d = m_item->Duration().Seconds();
  // An unknown, infinite or negative duration counts as 0. The position is then held at 0, which
  // is also the end, so SetRate turns a positive rate into 0.
  m_duration = std::isfinite(d) && d > 0 ? d : 0;
}

// The order matters: the sound stops, periodic calls are closed off, the preparation thread is
// joined, and only then are the item, the seeks and the clock let go. The preparation thread uses
// the clock and may still attach a sound, so the sound is taken a second time after its join.
Player::~Player() {
  std::unique_ptr<SoundOutput> sound;  // silent at once
  {
    std::lock_guard<std::mutex> hold(m_lock);
    sound = std::move(m_sound);
  }
  sound.reset();
  // Periodic calls end first: none runs into a player that is going.
  Observers periodic;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    for (auto& o : m_observers)
      if (o->gate) periodic.push_back(o);
  }
  for (auto& o : periodic) o->gate->Close([](const std::function<void()>& wait) { wait(); });
  if (m_itemThread.joinable()) m_itemThread.join();
  {
    std::lock_guard<std::mutex> hold(m_lock);
    sound = std::move(m_sound);  // one the item's preparation opened since
  }
  sound.reset();
  if (m_item) m_item->m_player.store(nullptr, std::memory_order_release);
  if (m_seeks) {
    {
      std::lock_guard<std::mutex> hold(m_seeks->lock);
      m_seeks->stopping = true;
      // Waiting completions are still called, with false: SeekThread empties the queue before it
      // returns, and the join below waits for that.
      for (auto& r : m_seeks->pending) r.finished = false;  // cancelled
    }
    m_seeks->wake.notify_all();
    m_seeks->thread.join();
  }
  if (m_thread) {
    {
      std::lock_guard<std::mutex> hold(m_thread->lock);
      m_thread->stopping = true;
    }
    m_thread->wake.notify_all();
    m_thread->thread.join();
  } else {
    m_clock->Detach(this);
  }
}

// Checks about every 5 ms while the rate is not 0, and otherwise sleeps until it is poked or
// stopped.
void Player::ClockThread() {
  std::unique_lock<std::mutex> hold(m_thread->lock);
  while (!m_thread->stopping) {
    // Released during Check, because an observer called from there may set the rate, and SetRate
    // takes this lock to poke the thread.
    hold.unlock();
    bool playing;
    {
      std::lock_guard<std::mutex> state(m_lock);
      playing = m_rate != 0;
    }
    if (playing) Check();
    hold.lock();
    if (m_thread->stopping) break;
    if (playing)
      m_thread->wake.wait_for(hold, std::chrono::milliseconds(5));
    else  // woken by Play and by the destructor
      m_thread->wake.wait(hold, [this] { return m_thread->stopping || m_thread->poked; });
    // Cleared under the lock just before the rate is read again, so a poke that comes later is
    // still seen by the next wait.
    m_thread->poked = false;
  }
}

void Player::SeekThread() {
  std::unique_lock<std::mutex> hold(m_seeks->lock);
  for (;;) {
    m_seeks->wake.wait(hold, [this] { return m_seeks->stopping || !m_seeks->pending.empty(); });
    if (m_seeks->pending.empty()) return;  // stopping, nothing left
    Seeks::Request r = std::move(m_seeks->pending.front());
    m_seeks->pending.pop_front();
    // The completion runs without the lock, so it may itself request another seek.
    hold.unlock();
    if (r.completion) r.completion(r.finished);
    // Drops whatever the completion holds while the lock is still free.
    r.completion = nullptr;
    hold.lock();
  }
}

// Swaps the item, puts the position back to 0 and leaves the rate as it was. Observers hear the
// new item's status at once, and a second time after Prepare if it was still unknown. Null leaves
// the player without an item.
void Player::ReplaceCurrentItem(std::shared_ptr<PlayerItem> item) {
  // The former item's preparation ends first: it reports to no one after.
  if (m_itemThread.joinable()) m_itemThread.join();
  std::unique_ptr<SoundOutput> sound;  // the former item's
  {
    std::lock_guard<std::mutex> hold(m_lock);
    sound = std::move(m_sound);
    if (m_item) m_item->m_player.store(nullptr, std::memory_order_release);
    m_item = item;
    if (item) item->m_player.store(this, std::memory_order_release);
    const double d = item ? item->Duration().Seconds() : 0;
    m_duration = std::isfinite(d) && d > 0 ? d : 0;
    m_anchorPosition = 0;
    m_anchorTime = m_clock->Now();
    m_lastChecked = 0;
  }
  sound.reset();
  Notify("status", static_cast<double>(item ? item->GetStatus() : Status::Unknown));
  if (!item) return;
  const bool prepare = item->GetStatus() == Status::Unknown;
  // An item that is already ready goes to the thread only to have its sound opened; a failed one
  // gets no sound.
  const bool withSound = m_itemSound && !m_clock->IsManual() && item->GetStatus() != Status::Failed;
  if (!prepare && !withSound) return;
  // Holds its own reference to the item. Using the player is possible because both the next
  // replacement and the destructor join this thread first.
  m_itemThread = std::thread([this, item, prepare, withSound] {
    if (prepare) item->Prepare();
    if (withSound && item->GetStatus() == Status::ReadyToPlay)
      AttachSound(item, SoundOutput::Open(item->GetAsset(), m_clock));
    if (prepare) Notify("status", static_cast<double>(item->GetStatus()));
  });
}

void Player::AttachSound(const std::shared_ptr<PlayerItem>& item, std::unique_ptr<SoundOutput> sound) {
  if (!sound) return;
  std::unique_ptr<SoundOutput> unused;  // closed outside the lock
  // Declared after `unused`, so the lock is released before the sound left in it is destroyed.
  std::lock_guard<std::mutex> hold(m_lock);
  // The item may have been replaced while its sound was being opened.
  if (m_item != item) {
    unused = std::move(sound);
    return;
  }
  const double now = m_clock->Now();
  // The position is read from the old source before the new sound takes over, so playing goes on
  // without a jump. Anchored at 0 at clock time 100 with rate 1, a sound attached at 100.4 starts
  // at 0.4.
  m_anchorPosition = PositionLocked(now);
  m_anchorTime = now;
  sound->SetVolume(m_volume);
  unused = std::move(m_sound);
  m_sound = std::move(sound);
  SoundFollowsLocked(now);
}

std::shared_ptr<PlayerItem> Player::CurrentItem() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_item;
}

Player::Status Player::GetStatus() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_item ? m_item->GetStatus() : Status::Unknown;
}

Time Player::ItemDuration() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_item ? m_item->Duration() : Time();
}

// An item still being prepared counts as playable, so a rate set early is kept and its sound
// follows once attached.
bool Player::CanPlayLocked() const { return m_item && m_item->GetStatus() != Status::Failed; }

// The caller holds m_lock. At rate 1 an attached sound gives the time, so pictures follow what is
// heard; otherwise the clock does. Anchored at 2 s at clock time 10 with rate 0.5, the position at
// 14 is 2 + 0.5 * 4 = 4 s, then kept between 0 and the duration.
double Player::PositionLocked(double now) const {
  double p = m_sound && m_rate == 1.0f ? m_sound->Position(now) : m_anchorPosition + m_rate * (now - m_anchorTime);
  return std::min(std::max(p, 0.0), m_duration);
}

// Call it after the anchor and the rate are set, as Start plays from the anchor. Sound plays at
// rate 1 only; any other rate is silent.
void Player::SoundFollowsLocked(double now) {
  if (!m_sound) return;
  if (m_rate == 1.0f)
    m_sound->Start(m_anchorPosition, now);
  else
    m_sound->Stop();
}

void Player::Notify(const std::string& keyPath, double value) {
  std::vector<std::shared_ptr<Observer>> observers;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    for (auto& o : m_observers)
      if (o->observer && o->keyPath == keyPath) observers.push_back(o);
  }
  CallObservers(observers, [value](Observer& o) { o.observer(value); });
}

// Calls observers without the player's lock, so they may use the player. Each call is noted in
// `callers` while it runs, which lets RemoveObserver wait for it.
void Player::CallObservers(const Observers& observers, const std::function<void(Observer&)>& call) {
  const std::thread::id self = std::this_thread::get_id();
  for (auto& o : observers) {
    {
      std::lock_guard<std::mutex> hold(m_lock);
      // The list was copied earlier; an observer removed since then, perhaps by a call before it,
      // is skipped.
      if (o->removed) continue;
      o->callers.push_back(self);
    }
    struct Leave {
      Player& player;
      Observer& o;
      std::thread::id self;
      // A destructor, so the note is taken back even when the call throws. One entry goes, as the
      // same thread can be inside the observer more than once when a call causes another.
      ~Leave() {
        {
          std::lock_guard<std::mutex> hold(player.m_lock);
          o.callers.erase(std::find(o.callers.begin(), o.callers.end(), self));
        }
        player.m_callsLeft.notify_all();
      }
    } leave{*this, *o, self};
    call(*o);
  }
}

void Player::SetRate(float rate) {
  Observers periodic;
  double position;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    if (!CanPlayLocked()) return;
    const double now = m_clock->Now();
    // Taken with the old rate, before m_rate changes. Anchored at 3 s at clock time 10 with rate
    // 1, a pause at 12 anchors 5 s; without this the position would fall back to 3.
    m_anchorPosition = PositionLocked(now);
    m_anchorTime = now;
    if (rate > 0 && m_anchorPosition >= m_duration) rate = 0;  // at the end
    if (m_rate == rate) return;
    m_rate = rate;
    SoundFollowsLocked(now);
    m_lastChecked = m_anchorPosition;
    position = m_anchorPosition;
    periodic = PeriodicLocked(position);
  }
  if (m_thread) {
    {
      std::lock_guard<std::mutex> poke(m_thread->lock);
      // Poked after m_lock is released. The clock thread then notices the new rate even if it had
      // read the old one and was about to sleep.
      m_thread->poked = true;
    }
    m_thread->wake.notify_all();
  }
  Notify("rate", rate);
  PostPeriodic(periodic, position);
}

void Player::Play() { SetRate(1.0f); }
void Player::Pause() { SetRate(0.0f); }

float Player::Rate() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_rate;
}

void Player::Seek(Time time) {
  double s = time.Seconds();
  // A time that is not finite is ignored; others are brought between 0 and the duration.
  if (!std::isfinite(s)) return;
  Observers periodic;
  double position;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    if (!CanPlayLocked()) return;
    m_anchorTime = m_clock->Now();
    m_anchorPosition = std::min(std::max(s, 0.0), m_duration);
    if (m_rate == 1.0f) SoundFollowsLocked(m_anchorTime);
    // Boundaries jumped over are not called: after a seek from 2 s to 8 s, one at 5 s stays silent
    // until playing passes it. One exactly at the target is not called either, as Check wants it
    // past this value.
    m_lastChecked = m_anchorPosition;
    position = m_anchorPosition;
    periodic = PeriodicLocked(position);
  }
  PostPeriodic(periodic, position);
}

// Steps from the frame now shown and pauses. At 25 frames a second, 0.5 s lies in frame 12, so a
// step of 1 goes to 13 / 25 = 0.52 s. Without a video track or a usable frame rate nothing
// happens.
void Player::StepItem(const PlayerItem* item, int64_t count) {
  const auto video = item->GetAsset() ? item->GetAsset()->TracksOfType(MediaType::Video)
                                      : std::vector<const Track*>();
  const double fps = video.empty() ? 0 : video.front()->nominalFrameRate;
  if (!(fps > 0) || !std::isfinite(fps)) return;
  Observers periodic;
  double position;
  bool paused = false;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    // The item may have been replaced between the item's call and this lock.
    if (m_item.get() != item || !CanPlayLocked()) return;
    const double now = m_clock->Now();
    // The frame shown now (a little slack for times rounded to a frame's
    // start), then the one `count` away.
    const double frame = std::floor(PositionLocked(now) * fps + 1e-6) + static_cast<double>(count);
    m_anchorPosition = std::min(std::max(frame / fps, 0.0), m_duration);
    m_anchorTime = now;
    m_lastChecked = m_anchorPosition;
    // Remembers whether the rate really changes, so that "rate" is reported only then.
    paused = m_rate != 0;
    m_rate = 0;
    if (paused) SoundFollowsLocked(now);
    position = m_anchorPosition;
    periodic = PeriodicLocked(position);
  }
  if (paused) Notify("rate", 0.0);
  PostPeriodic(periodic, position);
}

// The position moves before this returns; only the completion comes later, on the seek thread,
// which the first such call starts. The two tolerances are not used.
void Player::Seek(Time time, Time, Time, SeekCompletion completion) {
  Seek(time);
  if (!m_seeks) {
    m_seeks = std::make_unique<Seeks>();
    m_seeks->thread = std::thread([this] { SeekThread(); });
  }
  {
    std::lock_guard<std::mutex> hold(m_seeks->lock);
    for (auto& r : m_seeks->pending) r.finished = false;
    m_seeks->pending.push_back(Seeks::Request{std::move(completion), true});
  }
  m_seeks->wake.notify_all();
}
Time Player::CurrentTime() {
  std::lock_guard<std::mutex> hold(m_lock);
  return Time::FromSeconds(PositionLocked(m_clock->Now()), 1000000);
}

void Player::SetVolume(float volume) {
  std::lock_guard<std::mutex> hold(m_lock);
  // Kept even without a sound, so that AttachSound can give it to one opened later.
  m_volume = volume;
  if (m_sound) m_sound->SetVolume(volume);
}

float Player::Volume() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_volume;
}

Player::Token Player::AddBoundaryTimeObserver(const std::vector<Time>& times, std::function<void()> handler) {
  auto o = std::make_shared<Observer>();
  for (const Time& t : times) {
    double s = t.Seconds();
    // Other times are dropped, since no position can reach them.
    if (std::isfinite(s)) o->boundaries.push_back(s);
  }
  o->handler = std::move(handler);
  std::lock_guard<std::mutex> hold(m_lock);
  o->token = m_nextToken++;
  m_observers.push_back(o);
  return o->token;
}

Player::Token Player::AddObserver(const std::string& keyPath, std::function<void(double)> observer) {
  auto o = std::make_shared<Observer>();
  o->keyPath = keyPath;
  o->observer = std::move(observer);
  std::lock_guard<std::mutex> hold(m_lock);
  o->token = m_nextToken++;
  m_observers.push_back(o);
  return o->token;
}

void Player::RemoveTimeObserver(Token token) { RemoveObserver(token); }

void Player::RemoveObserver(Token token) {
  std::shared_ptr<Observer> removed;
  {
    std::unique_lock<std::mutex> hold(m_lock);
    auto at = std::find_if(m_observers.begin(), m_observers.end(),
                           [token](const std::shared_ptr<Observer>& o) { return o->token == token; });
    if (at == m_observers.end()) return;
    removed = *at;
    // Stops calls from lists copied before the removal.
    removed->removed = true;
    m_observers.erase(at);
    // A call running on another thread finishes before the observer's
    // owner may go; one on this thread (the observer removing itself) goes on.
    const std::thread::id self = std::this_thread::get_id();
    // The wait releases m_lock, which a running call needs in order to leave. With no calls
    // running the test holds at once.
    m_callsLeft.wait(hold, [&] {
      return std::all_of(removed->callers.begin(), removed->callers.end(),
                         [self](std::thread::id caller) { return caller == self; });
    });
  }
  // Closed without m_lock, because a periodic block still running may need it to use the player.
  if (removed->gate) removed->gate->Close([](const std::function<void()>& wait) { wait(); });
}

// For jumps and rate changes: each periodic observer is due at once. Its index is moved along, so
// the next Check does not call it again for the same interval. With an interval of 0.5 s and a
// position of 1.3 s the index is 2, and the next call is due at 1.5 s.
Player::Observers Player::PeriodicLocked(double position) {
  Observers out;
  for (auto& o : m_observers)
    if (o->periodic) {
      o->lastIndex = std::floor(position / o->interval + 1e-9);
      out.push_back(o);
    }
  return out;
}

void Player::PostPeriodic(const Observers& observers, double position) {
  const Time t = Time::FromSeconds(position, 1000000);
  for (const auto& o : observers)
    MainQueue::Get().Post([o, t] {
      if (!o->gate->Begin()) return;  // removed
      DeliveryEnding ending(*o->gate);
      o->periodic(t);
    });
}

Player::Token Player::AddPeriodicTimeObserver(Time interval, std::function<void(Time)> block) {
  const double seconds = interval.Seconds();
  // Refused intervals and empty blocks give 0, and nothing is registered.
  if (!(seconds > 0) || !std::isfinite(seconds) || !block) return 0;
  auto o = std::make_shared<Observer>();
  o->interval = seconds;
  o->periodic = std::move(block);
  o->gate = std::make_shared<DeliveryGate>();
  std::lock_guard<std::mutex> hold(m_lock);
  // Starts in the current interval, so adding the observer does not itself cause a call.
  o->lastIndex = std::floor(PositionLocked(m_clock->Now()) / seconds + 1e-9);
  o->token = m_nextToken++;
  m_observers.push_back(o);
  return o->token;
}

// Gathers what is due under the lock and makes the calls after releasing it. A paused player
// returns at once.
void Player::Check() {
  std::vector<std::shared_ptr<Observer>> passed;
  Observers periodic;
  bool ended = false;
  double at = 0;
  std::shared_ptr<PlayerItem> item;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_rate == 0) return;
    const double now = m_clock->Now();
    const double position = PositionLocked(now);
    // A boundary is due when it lies after the last position checked and not after this one, so
    // two checks in a row never both report it. From 1.98 s to 2.01 s, one at 2 s is called.
    for (auto& o : m_observers)
      for (double b : o->boundaries)
        if (m_lastChecked < b && position >= b) passed.push_back(o);
    for (auto& o : m_observers) {
      if (!o->periodic) continue;
      // The small addition makes up for rounding: 0.3 / 0.1 gives slightly less than 3, which
      // would count as interval 2. A step over several intervals gives a single call, with the
      // latest position.
      const double index = std::floor(position / o->interval + 1e-9);
      if (index == o->lastIndex) continue;
      o->lastIndex = index;
      periodic.push_back(o);
    }
    m_lastChecked = position;
    // The position is never above the duration, so being equal to it marks the end.
    if (position >= m_duration) {
      m_anchorPosition = m_duration;
      m_anchorTime = now;
      m_rate = 0;
      SoundFollowsLocked(now);
      ended = true;
      // Keeps the item alive until the notification below, even if an observer replaces it first.
      item = m_item;
      periodic = PeriodicLocked(position);  // the rate changes: every one
    }
    at = position;
  }
  CallObservers(passed, [](Observer& o) { o.handler(); });
  if (ended) Notify("rate", 0.0);
  PostPeriodic(periodic, at);
  if (ended) vxwin::NotificationCenter::Get().Post(kPlayerItemDidPlayToEndTime, item.get());
}

PlayerLayer::PlayerLayer(Player* player) { SetPlayer(player); }

PlayerLayer::~PlayerLayer() { SetPlayer(nullptr); }

void PlayerLayer::SetPlayer(Player* player) {
  // The old player is still used here, so it must live until the layer has been given another
  // player or null. The removal waits for a status call running on another thread.
  if (m_player) m_player->RemoveObserver(m_statusToken);
  m_player = player;
  // The player, not m_player: a call may still run while another thread
  // changes the player (the player ends its threads before it goes).
  m_statusToken =
      player ? player->AddObserver("status", [this, player](double status) { PlayerStatus(player, status); }) : 0;
}

void PlayerLayer::PlayerStatus(Player* player, double status) {
  bool ready = false;
  if (status == static_cast<double>(PlayerItem::Status::ReadyToPlay)) {
    std::shared_ptr<PlayerItem> item = player->CurrentItem();
    // A file with sound only never makes the layer ready, though its item is.
    ready = item && item->GetAsset() && !item->GetAsset()->TracksOfType(MediaType::Video).empty();
  }
  // Swaps and compares in one step, so observers hear only of changes.
  if (m_ready.exchange(ready) == ready) return;
  std::vector<std::shared_ptr<std::function<void(double)>>> observers;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    // The shared copies keep a function alive if its observer is removed before its turn.
    for (auto& o : m_observers) observers.push_back(o.second);
  }
  for (auto& o : observers) (*o)(ready ? 1.0 : 0.0);
}

Player::Token PlayerLayer::AddObserver(const std::string& keyPath, std::function<void(double)> observer,
                                       bool initial) {
  if (keyPath != "readyForDisplay" || !observer) return 0;
  auto o = std::make_shared<std::function<void(double)>>(std::move(observer));
  Player::Token token;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    token = m_nextToken++;
    m_observers.emplace_back(token, o);
  }
  // Called without the lock, on the caller's thread and before the token is returned.
  if (initial) (*o)(m_ready.load() ? 1.0 : 0.0);
  return token;
}

void PlayerLayer::RemoveObserver(Player::Token token) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_observers.erase(std::remove_if(m_observers.begin(), m_observers.end(),
                                   [token](const auto& o) { return o.first == token; }),
                    m_observers.end());
}

}  // namespace vxmedia
