#!/usr/bin/env python3
"""What the tests ask of the Wayland compositor at $WAYLAND_DISPLAY, spoken
on the wire directly, so that they need no Wayland development files:
  wayland_client.py token [APP_ID]
    prints an activation token (xdg-activation-v1), as a launcher gets one
    for the program it starts and hands it over in XDG_ACTIVATION_TOKEN. It
    names no seat and no input event: a compositor that asks for one (unlike
    sway 1.7) refuses it, and this prints nothing and fails.
  wayland_client.py pointer WIDTH HEIGHT
    gives the seat a pointer (wlr-virtual-pointer-unstable-v1) until it is
    ended, so that a headless compositor's clients take pointer events, and
    prints "ready" once the compositor has it. It then takes one command a
    line on its standard input, "move X Y" (in a layout of WIDTH x HEIGHT),
    "press" or "release" (the left button), and prints "done N" once the
    compositor has had the Nth: a move the compositor makes of a window
    follows this pointer's motion, not a warp of the cursor.
"""
import os
import socket
import struct
import sys

DISPLAY_ID, REGISTRY_ID, SYNC_ID, GLOBAL_ID, CREATED_ID, READY_ID = 1, 2, 3, 4, 5, 6
TIMEOUT_S = 10


def string_arg(text):
    data = text.encode() + b"\0"
    return struct.pack("<I", len(data)) + data + b"\0" * (-len(data) % 4)


def read_string(args, at):
    (length,) = struct.unpack_from("<I", args, at)
    text = args[at + 4 : at + 4 + length - 1].decode()
    return text, at + 4 + length + (-length % 4)


class Connection:
    def __init__(self):
        name = os.environ.get("WAYLAND_DISPLAY", "wayland-0")
        path = name if name.startswith("/") else os.path.join(os.environ["XDG_RUNTIME_DIR"], name)
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(TIMEOUT_S)
        self.sock.connect(path)
        self.buffer = b""

    def send(self, object_id, opcode, args=b""):
        self.sock.sendall(struct.pack("<II", object_id, (8 + len(args)) << 16 | opcode) + args)

    def events(self):
        while True:
            while len(self.buffer) >= 8:
                object_id, word = struct.unpack_from("<II", self.buffer)
                size = word >> 16
                if len(self.buffer) < size:
                    break
                args, self.buffer = self.buffer[8:size], self.buffer[size:]
                yield object_id, word & 0xFFFF, args
            data = self.sock.recv(4096)
            if not data:
                return
            self.buffer += data


def globals_of(wl, wanted):
    """The registry's name of the global `wanted`, once all are seen."""
    wl.send(DISPLAY_ID, 1, struct.pack("<I", REGISTRY_ID))  # wl_display.get_registry
    wl.send(DISPLAY_ID, 0, struct.pack("<I", SYNC_ID))  # wl_display.sync
    found = None
    for object_id, opcode, args in wl.events():
        if object_id == DISPLAY_ID and opcode == 0:  # wl_display.error
            sys.exit("wayland_client: the compositor reported an error")
        if object_id == REGISTRY_ID and opcode == 0:  # wl_registry.global
            (name,) = struct.unpack_from("<I", args)
            if read_string(args, 4)[0] == wanted:
                found = name
        if object_id == SYNC_ID and opcode == 0:  # wl_callback.done
            if found is None:
                sys.exit(f"wayland_client: the compositor offers no {wanted}")
            return found
    sys.exit("wayland_client: the compositor closed the connection")


def bind(wl, name, interface, version):
    wl.send(REGISTRY_ID, 0, struct.pack("<I", name) + string_arg(interface)
            + struct.pack("<II", version, GLOBAL_ID))


def token(app_id):
    wl = Connection()
    bind(wl, globals_of(wl, "xdg_activation_v1"), "xdg_activation_v1", 1)
    wl.send(GLOBAL_ID, 1, struct.pack("<I", CREATED_ID))  # get_activation_token
    if app_id:
        wl.send(CREATED_ID, 1, string_arg(app_id))  # set_app_id
    wl.send(CREATED_ID, 3)  # commit
    for object_id, opcode, args in wl.events():
        if object_id == CREATED_ID and opcode == 0:  # done
            print(read_string(args, 0)[0])
            return
    sys.exit("wayland_client: the compositor closed the connection without a token")


def pointer(width, height):
    wl = Connection()
    manager = "zwlr_virtual_pointer_manager_v1"
    bind(wl, globals_of(wl, manager), manager, 1)
    # create_virtual_pointer on the default seat.
    wl.send(GLOBAL_ID, 0, struct.pack("<II", 0, CREATED_ID))
    wl.sock.settimeout(None)
    sync_id, done = READY_ID, 0
    wl.send(DISPLAY_ID, 0, struct.pack("<I", sync_id))
    events = wl.events()
    while True:
        for object_id, opcode, _ in events:
            if object_id == DISPLAY_ID and opcode == 0:
                sys.exit("wayland_client: the compositor reported an error")
            if object_id == sync_id and opcode == 0:
                print("ready" if done == 0 else f"done {done}", flush=True)
                break
        else:
            return  # the compositor went away
        line = sys.stdin.readline()
        if not line:
            return
        words, now = line.split(), 0
        if words[:1] == ["move"]:
            # motion_absolute
            wl.send(CREATED_ID, 1, struct.pack("<IIIII", now, int(words[1]), int(words[2]),
                                               width, height))
        elif words[:1] in (["press"], ["release"]):
            # button: BTN_LEFT, pressed or released
            wl.send(CREATED_ID, 2, struct.pack("<III", now, 0x110, words[0] == "press"))
        wl.send(CREATED_ID, 4)  # frame
        done, sync_id = done + 1, sync_id + 1
        wl.send(DISPLAY_ID, 0, struct.pack("<I", sync_id))


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "token":
        token(sys.argv[2] if len(sys.argv) > 2 else "")
    elif len(sys.argv) > 3 and sys.argv[1] == "pointer":
        pointer(int(sys.argv[2]), int(sys.argv[3]))
    else:
        sys.exit("usage: wayland_client.py token [APP_ID] | pointer WIDTH HEIGHT")


if __name__ == "__main__":
    main()
