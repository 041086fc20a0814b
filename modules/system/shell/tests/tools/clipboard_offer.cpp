// A test owner of the clipboard: offers the bytes of files, each under a
// target of the caller's choosing, prints "ready" and keeps the selection
// until its standard input closes.
//
//   clipboard_offer [--incr PIECE] TARGET FILE [TARGET FILE ...]
//
// Without --incr the items go through the clipboard layer's own owner (each
// answer in one property). With --incr the tool owns the selection itself and
// sends every item larger than PIECE bytes incrementally (INCR), PIECE bytes
// per property, as a large transfer from another program would arrive.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/Clipboard.h"

namespace {


// One incremental answer in progress: the next piece goes out when the
// requestor deletes the property.
struct Transfer {
  Window requestor;
  Atom property;
  Atom type;
  const std::vector<uint8_t>* data;
  size_t sent;
  bool done;
};

// The requestor may give up and go away mid-transfer.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

int ServeIncrementally(const std::vector<vxclipboard::Item>& items, size_t piece) {
  XSetErrorHandler(IgnoreXError);
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 1;
  struct Offered {
    Atom target;
    const std::vector<uint8_t>& data;
  };
  std::vector<Offered> offered;
  for (const vxclipboard::Item& item : items) offered.push_back({XInternAtom(d, item.targets[0].c_str(), False), item.data});
  const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
  const Atom targets = XInternAtom(d, "TARGETS", False);
  const Atom incr = XInternAtom(d, "INCR", False);
  const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(d, clipboard, w, CurrentTime);
  if (XGetSelectionOwner(d, clipboard) != w) return 1;
  XFlush(d);
  std::cout << "ready" << std::endl;

  std::vector<Transfer> transfers;
  for (;;) {
    pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {0, POLLIN, 0}};
    if (!XPending(d)) poll(fds, 2, -1);
    if (fds[1].revents) {
      char sink[64];
      if (read(0, sink, sizeof sink) <= 0) break;
    }
    while (XPending(d)) {
      XEvent ev;
      XNextEvent(d, &ev);
      if (ev.type == PropertyNotify && ev.xproperty.state == PropertyDelete) {
        for (Transfer& t : transfers) {
          if (t.done || t.requestor != ev.xproperty.window || t.property != ev.xproperty.atom) continue;
          const size_t n = std::min(piece, t.data->size() - t.sent);
          // The empty piece after the last one ends the transfer.
          XChangeProperty(d, t.requestor, t.property, t.type, 8, PropModeReplace, t.data->data() + t.sent,
                          int(n));
          t.sent += n;
          t.done = n == 0;
        }
        XFlush(d);
      }
      if (ev.type != SelectionRequest) continue;
      const XSelectionRequestEvent& req = ev.xselectionrequest;
      XSelectionEvent reply{};
      reply.type = SelectionNotify;
      reply.display = req.display;
      reply.requestor = req.requestor;
      reply.selection = req.selection;
      reply.target = req.target;
      reply.time = req.time;
      reply.property = req.property != None ? req.property : req.target;
      const Offered* match = nullptr;
      for (const Offered& item : offered) {
        if (item.target == req.target) match = &item;
      }
      if (req.target == targets) {
        std::vector<Atom> list{targets};
        for (const Offered& item : offered) list.push_back(item.target);
        XChangeProperty(d, req.requestor, reply.property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(list.data()), int(list.size()));
      } else if (match && match->data.size() <= piece) {
        XChangeProperty(d, req.requestor, reply.property, req.target, 8, PropModeReplace, match->data.data(),
                        int(match->data.size()));
      } else if (match) {
        // Watch the requestor's deletions before it learns of the transfer.
        XSelectInput(d, req.requestor, PropertyChangeMask);
        const long lowerBound = long(match->data.size());
        XChangeProperty(d, req.requestor, reply.property, incr, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&lowerBound), 1);
        transfers.push_back({req.requestor, reply.property, req.target, &match->data, 0, false});
      } else {
        reply.property = None;
      }
      XSendEvent(d, req.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
      XFlush(d);
    }
  }
  XCloseDisplay(d);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  size_t piece = 0;
  if (argc > 2 && std::string(argv[1]) == "--incr") {
    piece = std::strtoull(argv[2], nullptr, 10);
    first = 3;
  }
  if (argc - first < 2 || (argc - first) % 2 != 0 || (first == 3 && piece == 0)) {
    std::fprintf(stderr, "usage: clipboard_offer [--incr PIECE] TARGET FILE [TARGET FILE ...]\n");
    return 2;
  }
  std::vector<vxclipboard::Item> items;
  for (int i = first; i < argc; i += 2) {
    std::ifstream in(argv[i + 1], std::ios::binary);
    vxclipboard::Item item;
    item.targets = {argv[i]};
    item.data.assign(std::istreambuf_iterator<char>(in), {});
    items.push_back(std::move(item));
  }
  if (piece) return ServeIncrementally(items, piece);
  if (vxclipboard::WriteItems(items) != vxclipboard::Result::kOk) return 1;
  std::cout << "ready" << std::endl;
  std::string line;
  std::getline(std::cin, line);
  return 0;
}
