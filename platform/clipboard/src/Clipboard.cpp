// The CLIPBOARD selection: one owner thread per process serves what was
// written last; every read opens a connection of its own, so reads from any
// thread (and from this process's own owner) need no shared Xlib state.
#include "platform/Clipboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Png.h"
#include "platform/VxQuietPipe.h"

namespace vxclipboard {
namespace {

using Clock = std::chrono::steady_clock;

// How long a reader waits for the owner's answer, and the writer for its own
// thread to take the selection.
constexpr auto kAnswerTime = std::chrono::seconds(2);
// Encoded pictures larger than this are refused rather than sent in pieces.
constexpr uint64_t kMaxEncoded = uint64_t(1) << 30;

// A vanished requestor or owner gives a protocol error; the default handler
// would end the process.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// A lost connection must end only the call using it: the default handlers
// end the process (from whichever thread noticed).
int IgnoreIOError(Display*) { return 0; }
void MarkLost(Display*, void* pLost) { static_cast<std::atomic<bool>*>(pLost)->store(true); }

// `pLost` becomes true when the server goes away; it must outlive the display.
Display* OpenDisplay(std::atomic<bool>* pLost) {
  static std::once_flag once;
  std::call_once(once, [] {
    XSetErrorHandler(IgnoreXError);
    XSetIOErrorHandler(IgnoreIOError);
  });
  Display* d = XOpenDisplay(nullptr);
  if (d) XSetIOErrorExitHandler(d, MarkLost, pLost);
  return d;
}

struct Atoms {
  Atom clipboard, targets, png, incr, transfer;
  explicit Atoms(Display* d)
      : clipboard(XInternAtom(d, "CLIPBOARD", False)),
        targets(XInternAtom(d, "TARGETS", False)),
        png(XInternAtom(d, "image/png", False)),
        incr(XInternAtom(d, "INCR", False)),
        transfer(XInternAtom(d, "VX_CLIPBOARD_TRANSFER", False)) {}
};

// Waits until an event of `type` for `w` arrives or the deadline passes.
bool WaitForEvent(Display* d, Window w, int type, XEvent& ev, Clock::time_point deadline,
                  const std::atomic<bool>& lost) {
  for (;;) {
    if (lost) return false;
    if (XCheckTypedWindowEvent(d, w, type, &ev)) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    poll(&p, 1, int(std::min<int64_t>(left.count(), 100)));
  }
}

// The whole value of `prop` on `w`, deleted after reading.
bool TakeProperty(Display* d, Window w, Atom prop, Atom& type, std::vector<uint8_t>& out,
                  int& format) {
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, prop, 0, LONG_MAX / 4, True, AnyPropertyType, &type, &format,
                         &items, &after, &data) != Success)
    return false;
  // Format-32 items are held as longs on the client side.
  const size_t unit = format == 32 ? sizeof(long) : format == 16 ? sizeof(short) : 1;
  out.assign(data, data + items * unit);
  if (data) XFree(data);
  return true;
}

// Asks the owner of CLIPBOARD for `target` and collects its answer,
// following the incremental protocol when the owner chooses it.
Result Convert(Display* d, Window w, const Atoms& a, Atom target, Atom& type,
               std::vector<uint8_t>& out, int& format, const std::atomic<bool>& lost,
               uint64_t maxBytes = kMaxEncoded) {
  XConvertSelection(d, a.clipboard, target, a.transfer, w, CurrentTime);
  XFlush(d);
  XEvent ev;
  auto deadline = Clock::now() + kAnswerTime;
  if (!WaitForEvent(d, w, SelectionNotify, ev, deadline, lost)) return Result::kFailed;
  if (ev.xselection.property == None) return Result::kNoPicture;
  // Property changes queued so far came before the answer (an incremental
  // owner's announcement among them); only those after the deletion below
  // carry pieces.
  while (XCheckTypedWindowEvent(d, w, PropertyNotify, &ev)) {
  }
  if (!TakeProperty(d, w, a.transfer, type, out, format)) return Result::kFailed;
  if (type != a.incr) return out.size() > maxBytes ? Result::kBadPicture : Result::kOk;
  // Pieces follow each deletion of the property until an empty one.
  std::vector<uint8_t> whole, piece;
  for (;;) {
    deadline = Clock::now() + kAnswerTime;
    do {
      if (!WaitForEvent(d, w, PropertyNotify, ev, deadline, lost)) return Result::kFailed;
    } while (ev.xproperty.atom != a.transfer || ev.xproperty.state != PropertyNewValue);
    if (!TakeProperty(d, w, a.transfer, type, piece, format)) return Result::kFailed;
    if (piece.empty()) break;
    if (whole.size() + piece.size() > maxBytes) return Result::kBadPicture;
    whole.insert(whole.end(), piece.begin(), piece.end());
  }
  out.swap(whole);
  return Result::kOk;
}

// The process's selection owner.
class Owner {
 public:
  static Owner& Instance() {
    static Owner owner;
    return owner;
  }

  Result Offer(std::vector<Item> items) {
    // Requests written as the server goes away answer EPIPE (a lost
    // connection) in place of ending the process; the same on every thread
    // that writes to a connection.
    const vxplatform::QuietPipe quiet;
    // One offer at a time: starting over after a lost server joins the old
    // thread with m_mutex let go, and a second writer must not join it too
    // or shut a connection the first has just opened.
    std::lock_guard<std::mutex> offering(m_offerMutex);
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_display && m_lost) {
      // The server went away: start over with a new connection.
      lock.unlock();
      m_thread.join();
      lock.lock();
      Shut();
    }
    if (!m_display) {
      m_lost = false;
      m_stop = false;
      m_display = OpenDisplay(&m_lost);
      if (!m_display) return Result::kNoDisplay;
      // Known before the first offer is weighed against it. Room for the
      // reply's header within the largest request.
      long units = XExtendedMaxRequestSize(m_display);
      if (!units) units = XMaxRequestSize(m_display);
      m_maxBytes = uint64_t(units) * 4 - 64;
      if (pipe(m_wake) != 0) {
        XCloseDisplay(m_display);
        m_display = nullptr;
        return Result::kFailed;
      }
      m_thread = std::thread([this] { Serve(); });
    }
    for (const Item& item : items) {
      if (item.data.size() > m_maxBytes) return Result::kBadPicture;
    }
    m_offered = std::move(items);
    const uint64_t ticket = ++m_asked;
    Wake();
    if (!m_done.wait_for(lock, kAnswerTime, [&] { return m_answered >= ticket; }))
      return Result::kFailed;
    return m_owned ? Result::kOk : Result::kFailed;
  }

  ~Owner() {
    const vxplatform::QuietPipe quiet;  // see Offer
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (!m_display) return;
      m_stop = true;
      Wake();
    }
    // The process may be ending from the owner thread itself.
    if (m_thread.get_id() == std::this_thread::get_id()) {
      m_thread.detach();
      return;
    }
    m_thread.join();
    Shut();
  }

 private:
  Owner() = default;

  // After the owner thread has ended.
  void Shut() {
    // A lost connection is left as it is: closing it waits on a reply that
    // never comes. It costs a few kilobytes, once per lost server.
    if (!m_lost) XCloseDisplay(m_display);
    m_display = nullptr;
    close(m_wake[0]);
    close(m_wake[1]);
    m_wake[0] = m_wake[1] = -1;
  }

  void Wake() {
    const char byte = 1;
    (void)!write(m_wake[1], &byte, 1);
  }

  void Serve() {
    const vxplatform::QuietPipe quiet;  // see Offer
    Display* d = m_display;
    const Atoms a(d);
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    // What is served: each offered target's atom and the item holding its
    // bytes; `owning` while the selection is this process's (an empty offer
    // serves TARGETS alone).
    std::vector<Item> served;
    std::vector<std::pair<Atom, size_t>> targets;
    bool owning = false;
    for (;;) {
      pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {m_wake[0], POLLIN, 0}};
      poll(fds, 2, 200);
      if (fds[1].revents & POLLIN) {
        char sink[64];
        (void)!read(m_wake[0], sink, sizeof sink);
      }
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stop || m_lost) {
          m_answered = m_asked;
          m_owned = false;
          m_done.notify_all();
          break;
        }
        if (m_answered < m_asked) {
          served.swap(m_offered);
          m_offered.clear();
          targets.clear();
          for (size_t i = 0; i < served.size(); ++i) {
            for (const std::string& name : served[i].targets) {
              targets.emplace_back(XInternAtom(d, name.c_str(), False), i);
            }
          }
          XSetSelectionOwner(d, a.clipboard, w, CurrentTime);
          m_owned = XGetSelectionOwner(d, a.clipboard) == w;
          owning = m_owned;
          m_answered = m_asked;
          m_done.notify_all();
        }
      }
      while (!m_lost && XPending(d)) {
        XEvent ev;
        XNextEvent(d, &ev);
        if (ev.type == SelectionClear) {
          served.clear();
          targets.clear();
          owning = false;
        }
        if (ev.type == SelectionRequest) Answer(d, a, ev.xselectionrequest, owning, served, targets);
      }
    }
    if (!m_lost) {
      XDestroyWindow(d, w);
      XFlush(d);
    }
  }

  static void Answer(Display* d, const Atoms& a, const XSelectionRequestEvent& req, bool owning,
                     const std::vector<Item>& served, const std::vector<std::pair<Atom, size_t>>& targets) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = req.display;
    reply.requestor = req.requestor;
    reply.selection = req.selection;
    reply.target = req.target;
    reply.time = req.time;
    // Clients of the oldest protocol name no property: the target is used.
    reply.property = req.property != None ? req.property : req.target;
    const std::pair<Atom, size_t>* match = nullptr;
    for (const auto& t : targets) {
      if (t.first == req.target) match = &t;
    }
    if (req.target == a.targets && owning) {
      std::vector<Atom> offered{a.targets};
      for (const auto& t : targets) offered.push_back(t.first);
      XChangeProperty(d, req.requestor, reply.property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(offered.data()), int(offered.size()));
    } else if (match && owning) {
      const std::vector<uint8_t>& bytes = served[match->second].data;
      XChangeProperty(d, req.requestor, reply.property, req.target, 8, PropModeReplace, bytes.data(),
                      int(bytes.size()));
    } else {
      reply.property = None;
    }
    XSendEvent(d, req.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(d);
  }

  std::mutex m_offerMutex;  // taken before m_mutex, by Offer only
  std::mutex m_mutex;
  std::condition_variable m_done;
  std::thread m_thread;
  Display* m_display = nullptr;  // the owner thread's alone once it runs
  int m_wake[2] = {-1, -1};      // wakes the owner thread's poll
  std::vector<Item> m_offered;
  uint64_t m_asked = 0, m_answered = 0;
  uint64_t m_maxBytes = kMaxEncoded;
  bool m_owned = false;
  bool m_stop = false;
  std::atomic<bool> m_lost{false};  // set by Xlib when the server goes away
};


// One reading connection: the owner's targets, then optionally one target.
class ReadSession {
 public:
  ReadSession() : m_d(OpenDisplay(&m_lost)) {}
  ~ReadSession() {
    if (!m_d) return;
    if (!m_lost && m_w) XDestroyWindow(m_d, m_w);
    if (!m_lost) XCloseDisplay(m_d);  // see Owner::Shut
  }
  ReadSession(const ReadSession&) = delete;
  ReadSession& operator=(const ReadSession&) = delete;

  Result Targets(std::vector<std::string>& names) {
    names.clear();
    if (!m_d) return Result::kNoDisplay;
    const Atoms a(m_d);
    if (XGetSelectionOwner(m_d, a.clipboard) == None) return Result::kNoPicture;
    m_w = XCreateSimpleWindow(m_d, DefaultRootWindow(m_d), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(m_d, m_w, PropertyChangeMask);
    Atom type = None;
    int format = 0;
    std::vector<uint8_t> bytes;
    Result status = Convert(m_d, m_w, a, a.targets, type, bytes, format, m_lost);
    if (m_lost) return Result::kFailed;
    if (status != Result::kOk) return status;
    if (format != 32) return Result::kNoPicture;
    for (size_t i = 0; i + sizeof(long) <= bytes.size(); i += sizeof(long)) {
      long atom;
      std::memcpy(&atom, bytes.data() + i, sizeof atom);
      if (Atom(atom) == a.targets || atom == 0) continue;
      char* name = XGetAtomName(m_d, Atom(atom));
      if (!name) continue;
      names.emplace_back(name);
      XFree(name);
    }
    return m_lost ? Result::kFailed : Result::kOk;
  }

  // After Targets.
  Result Target(const std::string& target, std::vector<uint8_t>& data, uint64_t maxBytes) {
    if (!m_d || !m_w) return Result::kFailed;
    const Atoms a(m_d);
    Atom type = None;
    int format = 0;
    const Result status =
        Convert(m_d, m_w, a, XInternAtom(m_d, target.c_str(), False), type, data, format, m_lost, maxBytes);
    if (m_lost) return Result::kFailed;
    if (status == Result::kOk && format != 8) return Result::kNoPicture;
    return status;
  }

 private:
  // The session's thread, from its connection's opening to its closing (see
  // Owner::Offer).
  const vxplatform::QuietPipe m_quiet;
  std::atomic<bool> m_lost{false};  // outlives the display
  Display* m_d;
  Window m_w = 0;
};

bool Offers(const std::vector<std::string>& names, const std::string& target) {
  for (const std::string& name : names) {
    if (name == target) return true;
  }
  return false;
}

}  // namespace

const char* const kTextTargets[2] = {"UTF8_STRING", "text/plain;charset=utf-8"};

Result WriteItems(const std::vector<Item>& items) { return Owner::Instance().Offer(items); }

Result Clear() { return Owner::Instance().Offer({}); }

Result WriteText(const std::string& utf8) {
  Item text;
  text.targets = {kTextTargets[0], kTextTargets[1]};
  text.data.assign(utf8.begin(), utf8.end());
  return Owner::Instance().Offer({text});
}

Result WritePicture(const Picture& picture) {
  Item png;
  png.targets = {"image/png"};
  if (!EncodePng(picture, png.data)) return Result::kBadPicture;
  return Owner::Instance().Offer({png});
}

Result ReadTargets(std::vector<std::string>& targets) {
  ReadSession session;
  return session.Targets(targets);
}

Result ReadTarget(const std::string& target, std::vector<uint8_t>& data, uint64_t maxBytes) {
  ReadSession session;
  std::vector<std::string> names;
  Result status = session.Targets(names);
  if (status != Result::kOk) return status;
  if (!Offers(names, target)) return Result::kNoPicture;
  return session.Target(target, data, maxBytes);
}

Result ReadText(std::string& utf8) {
  ReadSession session;
  std::vector<std::string> names;
  Result status = session.Targets(names);
  if (status != Result::kOk) return status;
  for (const char* target : kTextTargets) {
    if (!Offers(names, target)) continue;
    std::vector<uint8_t> bytes;
    status = session.Target(target, bytes, kMaxEncoded);
    if (status == Result::kOk) utf8.assign(bytes.begin(), bytes.end());
    return status;
  }
  return Result::kNoPicture;
}

Result ReadPicture(Picture& picture) {
  ReadSession session;
  std::vector<std::string> names;
  Result status = session.Targets(names);
  if (status != Result::kOk) return status;
  if (!Offers(names, "image/png")) return Result::kNoPicture;
  std::vector<uint8_t> bytes;
  status = session.Target("image/png", bytes, kMaxEncoded);
  if (status == Result::kOk && !DecodePng(bytes.data(), bytes.size(), picture)) status = Result::kBadPicture;
  return status;
}

}  // namespace vxclipboard
