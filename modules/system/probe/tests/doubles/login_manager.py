"""A stand-in for the login manager on a private bus: answers Inhibit with
the write end of a pipe and records each call and each release (the pipe's
read end seeing the other end closed) as lines in the file argv[1]."""

import os
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

LOG = sys.argv[1]


def record(line):
    with open(LOG, "a") as f:
        f.write(line + "\n")


class Manager(dbus.service.Object):
    @dbus.service.method("org.freedesktop.login1.Manager", in_signature="ssss", out_signature="h")
    def Inhibit(self, what, who, why, mode):
        read_end, write_end = os.pipe()
        number = sum(1 for line in open(LOG) if line.startswith("inhibit")) if os.path.exists(LOG) else 0
        record(f"inhibit {what}|{who}|{why}|{mode}")

        def closed(fd, condition):
            record(f"released {number}")
            os.close(fd)
            return False

        GLib.io_add_watch(read_end, GLib.IO_HUP | GLib.IO_ERR, closed)
        answer = dbus.types.UnixFd(write_end)
        os.close(write_end)
        return answer


dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.bus.BusConnection(os.environ["DBUS_SYSTEM_BUS_ADDRESS"])
name = dbus.service.BusName("org.freedesktop.login1", bus)
Manager(bus, "/org/freedesktop/login1")
record("ready")
GLib.MainLoop().run()
