// The player: a position that runs with its clock at its rate, boundaries
// and the end checked by the clock's thread (or by a manual clock's
// advance).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <thread>

#include "MediaPlayer.h"

namespace vxmedia {

namespace {

class SystemPlayerClock : public PlayerClock {
 public:
  double Now() override {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
  }
};

std::mutex g_defaultLock;
std::shared_ptr<PlayerClock> g_defaultClock;

std::shared_ptr<PlayerClock> DefaultClock() {
  std::lock_guard<std::mutex> hold(g_defaultLock);
  if (!g_defaultClock) g_defaultClock = std::make_shared<SystemPlayerClock>();
  return g_defaultClock;
}

}  // namespace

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
    players = m_players;
  }
  // A player is destroyed only by its owner, never during its owner's
  // advance of the clock.
  for (Player* p : players) p->Check();
}

struct Player::Thread {
  std::mutex lock;
  std::condition_variable wake;
  bool stopping = false;
  std::thread thread;
};

Player::Player(const std::string& path) : m_clock(DefaultClock()) {
  try {
    m_asset = Asset::Open(path);
  } catch (...) {
    m_asset = nullptr;
  }
  if (!m_asset || !m_asset->IsPlayable()) {
    m_status = Status::Failed;
    return;
  }
  m_status = Status::ReadyToPlay;
  double d = m_asset->Duration().Seconds();
  m_duration = std::isfinite(d) && d > 0 ? d : 0;
  m_anchorTime = m_clock->Now();
  if (m_clock->IsManual()) {
    m_clock->Attach(this);
  } else {
    m_thread = std::make_unique<Thread>();
    m_thread->thread = std::thread([this] { ClockThread(); });
  }
}

Player::~Player() {
  if (m_thread) {
    {
      std::lock_guard<std::mutex> hold(m_thread->lock);
      m_thread->stopping = true;
    }
    m_thread->wake.notify_all();
    m_thread->thread.join();
  } else if (m_status == Status::ReadyToPlay) {
    m_clock->Detach(this);
  }
}

void Player::ClockThread() {
  std::unique_lock<std::mutex> hold(m_thread->lock);
  while (!m_thread->stopping) {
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
    else
      m_thread->wake.wait(hold);  // woken by Play and by the destructor
  }
}

Time Player::ItemDuration() const { return m_asset ? m_asset->Duration() : Time(); }

double Player::PositionLocked(double now) const {
  double p = m_anchorPosition + m_rate * (now - m_anchorTime);
  return std::min(std::max(p, 0.0), m_duration);
}

void Player::Notify(const std::string& keyPath, double value) {
  std::vector<std::shared_ptr<Observer>> observers;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    for (auto& o : m_observers)
      if (o->observer && o->keyPath == keyPath) observers.push_back(o);
  }
  for (auto& o : observers) o->observer(value);
}

void Player::SetRate(float rate) {
  if (m_status != Status::ReadyToPlay) return;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    const double now = m_clock->Now();
    m_anchorPosition = PositionLocked(now);
    m_anchorTime = now;
    if (rate > 0 && m_anchorPosition >= m_duration) rate = 0;  // at the end
    if (m_rate == rate) return;
    m_rate = rate;
    m_lastChecked = m_anchorPosition;
  }
  if (m_thread) m_thread->wake.notify_all();
  Notify("rate", rate);
}

void Player::Play() { SetRate(1.0f); }
void Player::Pause() { SetRate(0.0f); }

float Player::Rate() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_rate;
}

void Player::Seek(Time time) {
  if (m_status != Status::ReadyToPlay) return;
  double s = time.Seconds();
  if (!std::isfinite(s)) return;
  std::lock_guard<std::mutex> hold(m_lock);
  m_anchorTime = m_clock->Now();
  m_anchorPosition = std::min(std::max(s, 0.0), m_duration);
  m_lastChecked = m_anchorPosition;
}

Time Player::CurrentTime() {
  std::lock_guard<std::mutex> hold(m_lock);
  return Time::FromSeconds(PositionLocked(m_clock->Now()), 1000000);
}

void Player::SetVolume(float volume) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_volume = volume;
}

float Player::Volume() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_volume;
}

Player::Token Player::AddBoundaryTimeObserver(const std::vector<Time>& times, std::function<void()> handler) {
  auto o = std::make_shared<Observer>();
  for (const Time& t : times) {
    double s = t.Seconds();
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
  std::lock_guard<std::mutex> hold(m_lock);
  m_observers.erase(std::remove_if(m_observers.begin(), m_observers.end(),
                                   [token](const std::shared_ptr<Observer>& o) { return o->token == token; }),
                    m_observers.end());
}

void Player::Check() {
  std::vector<std::shared_ptr<Observer>> passed;
  bool ended = false;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_rate == 0) return;
    const double now = m_clock->Now();
    const double position = PositionLocked(now);
    for (auto& o : m_observers)
      for (double b : o->boundaries)
        if (m_lastChecked < b && position >= b) passed.push_back(o);
    m_lastChecked = position;
    if (position >= m_duration) {
      m_anchorPosition = m_duration;
      m_anchorTime = now;
      m_rate = 0;
      ended = true;
    }
  }
  for (auto& o : passed) o->handler();
  if (ended) Notify("rate", 0.0);
}

}  // namespace vxmedia
