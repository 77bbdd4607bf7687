#!/usr/bin/env python3
"""How long a window's GUI thread takes to answer, measured from outside over X11.

    bench/window_ping.py WINDOW-ID        (DISPLAY names the X server)

Sends the window manager's ping (_NET_WM_PING) to the window again and again; the toolkit
answers it from the GUI thread's event loop (Qt does, in its xcb platform), so each round trip
is at least as long as the GUI thread was busy. Prints a line per answer:
"<monotonic seconds when sent> <round trip in ms>", flushed, until stdin closes or it is ended.
A ping unanswered after 10 s is printed as such and sent again. Uses libxcb through ctypes: no
package beyond the X libraries the app itself loads.
"""

import ctypes
import os
import select
import sys
import time

XCB_CLIENT_MESSAGE = 33
XCB_CW_EVENT_MASK = 2048
XCB_EVENT_MASK_STRUCTURE_NOTIFY = 1 << 17
XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY = 1 << 19
UNANSWERED_SECONDS = 10.0
PAUSE_SECONDS = 0.001  # between an answer and the next ping


class ClientMessage(ctypes.Structure):
    _fields_ = [("response_type", ctypes.c_uint8), ("format", ctypes.c_uint8),
                ("sequence", ctypes.c_uint16), ("window", ctypes.c_uint32),
                ("type", ctypes.c_uint32), ("data32", ctypes.c_uint32 * 5)]


class Screen(ctypes.Structure):
    _fields_ = [("root", ctypes.c_uint32)]  # the first field is all we read


class ScreenIterator(ctypes.Structure):
    _fields_ = [("data", ctypes.POINTER(Screen)), ("rem", ctypes.c_int),
                ("index", ctypes.c_int)]


class AtomCookie(ctypes.Structure):
    _fields_ = [("sequence", ctypes.c_uint)]


class AtomReply(ctypes.Structure):
    _fields_ = [("response_type", ctypes.c_uint8), ("pad0", ctypes.c_uint8),
                ("sequence", ctypes.c_uint16), ("length", ctypes.c_uint32),
                ("atom", ctypes.c_uint32)]


class GenericEvent(ctypes.Structure):
    _fields_ = [("response_type", ctypes.c_uint8), ("rest", ctypes.c_uint8 * 31)]


def load_xcb():
    xcb = ctypes.CDLL("libxcb.so.1")
    xcb.xcb_connect.restype = ctypes.c_void_p
    xcb.xcb_connect.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_int)]
    xcb.xcb_connection_has_error.argtypes = [ctypes.c_void_p]
    xcb.xcb_get_setup.restype = ctypes.c_void_p
    xcb.xcb_get_setup.argtypes = [ctypes.c_void_p]
    xcb.xcb_setup_roots_iterator.restype = ScreenIterator
    xcb.xcb_setup_roots_iterator.argtypes = [ctypes.c_void_p]
    xcb.xcb_intern_atom.restype = AtomCookie
    xcb.xcb_intern_atom.argtypes = [ctypes.c_void_p, ctypes.c_uint8, ctypes.c_uint16,
                                    ctypes.c_char_p]
    xcb.xcb_intern_atom_reply.restype = ctypes.POINTER(AtomReply)
    xcb.xcb_intern_atom_reply.argtypes = [ctypes.c_void_p, AtomCookie, ctypes.c_void_p]
    xcb.xcb_change_window_attributes.argtypes = [ctypes.c_void_p, ctypes.c_uint32,
                                                 ctypes.c_uint32,
                                                 ctypes.POINTER(ctypes.c_uint32)]
    xcb.xcb_send_event.argtypes = [ctypes.c_void_p, ctypes.c_uint8, ctypes.c_uint32,
                                   ctypes.c_uint32, ctypes.c_void_p]
    xcb.xcb_flush.argtypes = [ctypes.c_void_p]
    xcb.xcb_get_file_descriptor.argtypes = [ctypes.c_void_p]
    xcb.xcb_poll_for_event.restype = ctypes.POINTER(GenericEvent)
    xcb.xcb_poll_for_event.argtypes = [ctypes.c_void_p]
    libc = ctypes.CDLL(None)
    libc.free.argtypes = [ctypes.c_void_p]
    return xcb, libc


def atom(xcb, libc, connection, name):
    reply = xcb.xcb_intern_atom_reply(
        connection, xcb.xcb_intern_atom(connection, 0, len(name), name.encode()), None)
    value = reply.contents.atom
    libc.free(ctypes.cast(reply, ctypes.c_void_p))
    return value


def main():
    window = int(sys.argv[1], 0)
    xcb, libc = load_xcb()
    connection = xcb.xcb_connect(os.environ.get("DISPLAY", "").encode(), None)
    if xcb.xcb_connection_has_error(connection):
        raise SystemExit("window_ping: no X server")
    root = xcb.xcb_setup_roots_iterator(xcb.xcb_get_setup(connection)).data.contents.root
    protocols = atom(xcb, libc, connection, "WM_PROTOCOLS")
    ping = atom(xcb, libc, connection, "_NET_WM_PING")
    # The answer is sent to the root window; no window manager runs, so only notify masks (the
    # redirect one would make this the window manager).
    mask = (ctypes.c_uint32 * 1)(XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                                 XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY)
    xcb.xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, mask)
    descriptor = xcb.xcb_get_file_descriptor(connection)
    poller = select.poll()
    poller.register(descriptor, select.POLLIN)
    poller.register(sys.stdin.fileno(), select.POLLIN | select.POLLHUP)
    serial = 0
    while True:
        serial += 1
        message = ClientMessage(response_type=XCB_CLIENT_MESSAGE, format=32, sequence=0,
                                window=window, type=protocols)
        message.data32[0] = ping
        message.data32[1] = serial  # the timestamp field: which ping this answers
        message.data32[2] = window
        sent = time.monotonic()
        xcb.xcb_send_event(connection, 0, window, 0, ctypes.byref(message))
        xcb.xcb_flush(connection)
        answered = False
        while not answered:
            left = sent + UNANSWERED_SECONDS - time.monotonic()
            if left <= 0:
                print(f"{sent:.6f} unanswered", flush=True)
                break
            for fd, flags in poller.poll(left * 1000):
                if fd != descriptor:
                    return 0  # stdin closed: the caller is done
            while True:
                event = xcb.xcb_poll_for_event(connection)
                if not event:
                    break
                kind = event.contents.response_type & 0x7F
                if kind == XCB_CLIENT_MESSAGE:
                    reply = ctypes.cast(event, ctypes.POINTER(ClientMessage)).contents
                    if (reply.window == root and reply.data32[0] == ping and
                            reply.data32[1] == serial):
                        answered = True
                libc.free(ctypes.cast(event, ctypes.c_void_p))
            if xcb.xcb_connection_has_error(connection):
                raise SystemExit("window_ping: the X connection broke")
        if answered:
            print(f"{sent:.6f} {(time.monotonic() - sent) * 1000:.3f}", flush=True)
        time.sleep(PAUSE_SECONDS)


if __name__ == "__main__":
    sys.exit(main())
