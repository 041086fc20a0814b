// A view in an X window: one thread and one connection a window, woken by
// every change of the records and by the server's events.
#include "platform/Screen.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/VxQuietPipe.h"

namespace vxwin {

namespace {

constexpr int kMaxSide = 8192;

// The wake-up descriptors of the windows shown now.
std::mutex g_shownLock;
std::set<int>& Shown() {
  static std::set<int> fds;
  return fds;
}

// The window that shows each view shown now.
std::mutex g_showingLock;
std::map<const View*, unsigned long>& ShowingViews() {
  static std::map<const View*, unsigned long> windows;
  return windows;
}

void WakeAll() {
  std::lock_guard<std::mutex> hold(g_shownLock);
  for (int fd : Shown()) {
    const uint64_t one = 1;
    if (write(fd, &one, sizeof one) < 0) {
      // Full (it holds the count of wake-ups): the window is woken anyway.
    }
  }
}

// The connections of the windows: their protocol errors (a window gone
// under a request) are ignored, and a lost server only ends their window
// (Xlib's own handler would end the process); any other connection's
// errors go where they went before.
std::mutex g_displaysLock;
// Never destroyed: the handlers may run while the process ends, and a lost
// connection is kept here for good.
std::set<Display*>& OurDisplays() {
  static auto* displays = new std::set<Display*>;
  return *displays;
}
XErrorHandler g_previousHandler = nullptr;
XIOErrorHandler g_previousIOHandler = nullptr;

bool Ours(Display* d) {
  std::lock_guard<std::mutex> hold(g_displaysLock);
  return OurDisplays().count(d) != 0;
}

int OnXError(Display* d, XErrorEvent* e) {
  if (Ours(d)) return 0;
  return g_previousHandler ? g_previousHandler(d, e) : 0;
}

// Returning leaves the rest to the connection's exit handler (MarkLost).
int OnIOError(Display* d) {
  if (Ours(d)) return 0;
  return g_previousIOHandler ? g_previousIOHandler(d) : 0;
}

void MarkLost(Display*, void* lost) { static_cast<std::atomic<bool>*>(lost)->store(true); }

// The server closed the connection (it went away).
bool ServerGone(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, 0) <= 0) return false;
  if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return true;
  char c;
  return (p.revents & POLLIN) && recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

int Shift(unsigned long mask) {
  int s = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++s;
  }
  return s;
}

int Bits(unsigned long mask) {
  int n = 0;
  for (; mask; mask >>= 1) n += int(mask & 1);
  return n;
}

}  // namespace

struct ScreenWindow::State {
  std::shared_ptr<View> view;
  Display* display = nullptr;
  ::Window window = 0;
  GC gc = nullptr;
  Visual* visual = nullptr;
  int depth = 0;
  int wake = -1;
  std::atomic<bool> stop{false};
  std::atomic<bool> lost{false};
  std::thread thread;
  // What the window is now.
  int x = 0, y = 0, width = 0, height = 0;
  bool mapped = false;

  struct Place {
    int x, y, width, height;
    bool shown;
  };

  Place Wanted() const {
    std::lock_guard<std::recursive_mutex> hold(RecordsLock());
    const Rect& f = view->Frame();
    Place p{};
    p.width = std::clamp(static_cast<int>(std::min<double>(f.width, kMaxSide)), 1, kMaxSide);
    p.height = std::clamp(static_cast<int>(std::min<double>(f.height, kMaxSide)), 1, kMaxSide);
    const View* super = view->Superview();
    const double top = super ? super->Frame().height - f.y - f.height : -(f.y + f.height);
    p.x = static_cast<int>(std::clamp(f.x, -32768.0, 32767.0));
    p.y = static_cast<int>(std::clamp(top, -32768.0, 32767.0));
    p.shown = true;
    for (const View* v = view.get(); v; v = v->Superview())
      if (v->Hidden()) p.shown = false;
    return p;
  }

  void Hints(const Place& p) {
    XSizeHints* hints = XAllocSizeHints();
    if (!hints) return;
    hints->flags = USPosition | USSize;
    hints->x = p.x;
    hints->y = p.y;
    hints->width = p.width;
    hints->height = p.height;
    XSetWMNormalHints(display, window, hints);
    XFree(hints);
  }

  void Draw() {
    const Picture picture = RenderView(*view);
    if (picture.width < 1 || picture.height < 1) return;
    const int rs = Shift(visual->red_mask), gs = Shift(visual->green_mask), bs = Shift(visual->blue_mask);
    const int rb = std::min(8, Bits(visual->red_mask)), gb = std::min(8, Bits(visual->green_mask)),
              bb = std::min(8, Bits(visual->blue_mask));
    const size_t count = size_t(picture.width) * size_t(picture.height);
    auto* data = static_cast<uint32_t*>(std::malloc(count * 4));
    if (!data) return;
    for (size_t k = 0; k < count; ++k) {
      const uint32_t w = picture.pixels[k];
      const uint32_t r = (w >> 16) & 0xFF, g = (w >> 8) & 0xFF, b = w & 0xFF;
      data[k] = ((r >> (8 - rb)) << rs) | ((g >> (8 - gb)) << gs) | ((b >> (8 - bb)) << bs);
    }
    XImage* image = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0,
                                 reinterpret_cast<char*>(data), static_cast<unsigned>(picture.width),
                                 static_cast<unsigned>(picture.height), 32, picture.width * 4);
    if (!image) {
      std::free(data);
      return;
    }
    image->byte_order = LSBFirst;
    XPutImage(display, window, gc, image, 0, 0, 0, 0, static_cast<unsigned>(picture.width),
              static_cast<unsigned>(picture.height));
    XDestroyImage(image);  // frees the data
  }

  // The window as the records want it now.
  void Present() {
    const Place p = Wanted();
    if (p.x != x || p.y != y || p.width != width || p.height != height) {
      XMoveResizeWindow(display, window, p.x, p.y, static_cast<unsigned>(p.width), static_cast<unsigned>(p.height));
      Hints(p);
      x = p.x, y = p.y, width = p.width, height = p.height;
    }
    if (p.shown != mapped) {
      if (p.shown)
        XMapRaised(display, window);
      else
        XUnmapWindow(display, window);
      mapped = p.shown;
    }
    if (mapped) Draw();
    XFlush(display);
  }

  void Run() {
    // A request written as the server goes away answers EPIPE (a lost
    // connection) in place of ending the process.
    const vxplatform::QuietPipe quiet;
    bool dirty = true;
    while (!stop && !lost) {
      // Xlib's own finding of a lost server leaves the connection's locks
      // in disorder (and its requests may block): it is looked for first.
      if (ServerGone(ConnectionNumber(display))) {
        lost = true;
        break;
      }
      while (!lost && XPending(display)) {
        XEvent ev;
        XNextEvent(display, &ev);
        if ((ev.type == Expose && ev.xexpose.count == 0) || ev.type == MapNotify) dirty = true;
      }
      if (lost) break;
      if (dirty) {
        Present();
        dirty = false;
      }
      pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {wake, POLLIN, 0}};
      if (poll(fds, 2, 1000) > 0 && (fds[1].revents & POLLIN)) {
        uint64_t count = 0;
        if (read(wake, &count, sizeof count) == sizeof count) dirty = true;
      }
    }
  }
};

std::unique_ptr<ScreenWindow> ScreenWindow::Open(std::shared_ptr<View> view, const std::string& title) {
  if (!view) return nullptr;
  const vxplatform::QuietPipe quiet;  // see Run
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return nullptr;
  auto state = std::make_unique<State>();
  state->view = std::move(view);
  static std::once_flag installed;
  std::call_once(installed, [] {
    g_previousHandler = XSetErrorHandler(OnXError);
    g_previousIOHandler = XSetIOErrorHandler(OnIOError);
    SetRecordsListener(WakeAll);
  });
  Display* d = XOpenDisplay(name);
  if (!d) return nullptr;
  state->display = d;
  XSetIOErrorExitHandler(d, MarkLost, &state->lost);
  {
    std::lock_guard<std::mutex> hold(g_displaysLock);
    OurDisplays().insert(d);
  }
  auto refuse = [&]() -> std::unique_ptr<ScreenWindow> {
    {
      std::lock_guard<std::mutex> hold(g_displaysLock);
      OurDisplays().erase(d);
    }
    XCloseDisplay(d);
    return nullptr;
  };
  const int screen = DefaultScreen(d);
  state->visual = DefaultVisual(d, screen);
  state->depth = DefaultDepth(d, screen);
  int formats = 0;
  bool bpp32 = false;
  if (XPixmapFormatValues* f = XListPixmapFormats(d, &formats)) {
    for (int i = 0; i < formats; ++i)
      if (f[i].depth == state->depth) bpp32 = f[i].bits_per_pixel == 32;
    XFree(f);
  }
  if (state->visual->c_class != TrueColor || (state->depth != 24 && state->depth != 32) || !bpp32) return refuse();
  state->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (state->wake < 0) return refuse();

  const State::Place p = state->Wanted();
  const unsigned long black = BlackPixel(d, screen);
  state->window = XCreateSimpleWindow(d, RootWindow(d, screen), p.x, p.y, static_cast<unsigned>(p.width),
                                      static_cast<unsigned>(p.height), 0, black, black);
  state->x = p.x, state->y = p.y, state->width = p.width, state->height = p.height;
  XStoreName(d, state->window, title.c_str());
  XChangeProperty(d, state->window, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False), 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
  XClassHint* hint = XAllocClassHint();
  if (hint) {
    char resName[] = "video", resClass[] = "VxVideo";
    hint->res_name = resName;
    hint->res_class = resClass;
    XSetClassHint(d, state->window, hint);
    XFree(hint);
  }
  // The close box asks; the window stays as long as the view is shown.
  Atom deleteWindow = XInternAtom(d, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(d, state->window, &deleteWindow, 1);
  state->Hints(p);
  XSelectInput(d, state->window, ExposureMask | StructureNotifyMask);
  state->gc = XCreateGC(d, state->window, 0, nullptr);
  XFlush(d);
  {
    std::lock_guard<std::mutex> hold(g_shownLock);
    Shown().insert(state->wake);
  }
  {
    std::lock_guard<std::mutex> hold(g_showingLock);
    ShowingViews()[state->view.get()] = state->window;
  }
  State* s = state.get();
  state->thread = std::thread([s] { s->Run(); });
  return std::unique_ptr<ScreenWindow>(new ScreenWindow(std::move(state)));
}

ScreenWindow::ScreenWindow(std::unique_ptr<State> state) : m_state(std::move(state)) {}

ScreenWindow::~ScreenWindow() {
  const vxplatform::QuietPipe quiet;  // see State::Run
  State& s = *m_state;
  {
    std::lock_guard<std::mutex> hold(g_showingLock);
    auto it = ShowingViews().find(s.view.get());
    if (it != ShowingViews().end() && it->second == s.window) ShowingViews().erase(it);
  }
  {
    std::lock_guard<std::mutex> hold(g_shownLock);
    Shown().erase(s.wake);
  }
  s.stop = true;
  const uint64_t one = 1;
  if (write(s.wake, &one, sizeof one) < 0) {
    // The thread also looks at the flag each second.
  }
  s.thread.join();
  close(s.wake);
  // A request on a connection whose server went away blocks in Xlib: the
  // connection is looked at first.
  if (!s.lost && ServerGone(ConnectionNumber(s.display))) s.lost = true;
  if (!s.lost) {
    XFreeGC(s.display, s.gc);
    XDestroyWindow(s.display, s.window);
    XCloseDisplay(s.display);
    std::lock_guard<std::mutex> hold(g_displaysLock);
    OurDisplays().erase(s.display);
    return;
  }
  // A lost connection stays as it is, and one of ours (with its graphics
  // context): Xlib can neither use nor close it.
  static auto* kept = new std::vector<GC>;
  std::lock_guard<std::mutex> hold(g_displaysLock);
  kept->push_back(s.gc);
}

unsigned long ScreenWindow::XWindowId() const { return m_state->window; }

unsigned long ScreenWindow::Showing(const View* view) {
  std::lock_guard<std::mutex> hold(g_showingLock);
  auto it = ShowingViews().find(view);
  return it == ShowingViews().end() ? 0 : it->second;
}

}  // namespace vxwin
