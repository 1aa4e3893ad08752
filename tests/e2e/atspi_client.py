#!/usr/bin/python3
"""A screen reader's client for the accessibility tests, through pyatspi.

  atspi_client.py tree PID OUT   writes the tree of the application with process id PID to
                                 OUT, one item a line: depth, role, name, states, x, y, width,
                                 height (on the screen; "-" without extents), actions
                                 (name/localized name) and description, tab-separated
  atspi_client.py do PID INDEX   runs the first action of item INDEX of the application's frame
                                 (0: the frame, 1...: its children in order)
  atspi_client.py events OUT     listens for focus, press and window activation events of every
                                 application on the bus and writes each to OUT as a line: type,
                                 source name, detail1, tab-separated; writes "ready" first, once
                                 the listeners are registered; runs until it is ended (SIGTERM)
                                 or for 120 seconds

  atspi_client.py orca DEBUG     runs Orca (/usr/bin/orca) with its debug output in DEBUG,
                                 written line by line rather than through Orca's buffer; other
                                 Orcas count only when started by the same parent

tree and do wait up to 60 seconds for the application to show its frame with children.
"""
import sys
import time

import pyatspi
from gi.repository import GLib


def find_app(pid):
    deadline = time.monotonic() + 60
    while True:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            try:
                if app is not None and app.get_process_id() == pid and app.childCount > 0 \
                        and app[0].childCount > 0:
                    return app
            except Exception:  # an application that went away meanwhile
                pass
        if time.monotonic() > deadline:
            sys.exit("no application with process id %d on the accessibility bus" % pid)
        time.sleep(0.05)


def line(depth, obj):
    states = sorted(pyatspi.stateToString(s) for s in obj.getState().getStates())
    extents = ["-"] * 4
    try:
        e = obj.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        extents = [str(e.x), str(e.y), str(e.width), str(e.height)]
    except NotImplementedError:
        pass
    actions = []
    try:
        action = obj.queryAction()
        actions = ["%s/%s" % (action.getName(i), action.getLocalizedName(i))
                   for i in range(action.nActions)]
    except NotImplementedError:
        pass
    return "\t".join([str(depth), obj.getRoleName(), obj.name, ",".join(states)] + extents +
                     [",".join(actions) or "-", obj.description or "-"])


def walk(obj, depth, out):
    out.append(line(depth, obj))
    for child in obj:
        walk(child, depth + 1, out)


EVENTS = ["object:state-changed:pressed", "object:state-changed:focused", "window:activate",
          "window:deactivate"]


def events(path):
    out = open(path, "w", encoding="utf-8")

    def write(text):
        out.write(text + "\n")
        out.flush()

    def heard(event):
        try:
            name = event.source.name
        except Exception:  # an object that went away meanwhile
            name = "?"
        write("\t".join([event.type, name, str(event.detail1)]))

    # The registry passes the listeners on to the applications, those that start later included.
    pyatspi.Registry.registerEventListener(heard, *EVENTS)
    write("ready")
    GLib.timeout_add_seconds(120, pyatspi.Registry.stop)
    pyatspi.Registry.start()


def orca(debug_path):
    import builtins
    import runpy

    plain_open = builtins.open

    def line_buffered(file, mode="r", buffering=-1, *args, **kwargs):
        if file == debug_path and "w" in mode:
            buffering = 1
        return plain_open(file, mode, buffering, *args, **kwargs)

    builtins.open = line_buffered

    # Orca refuses to start beside another Orca of the user (pgrep); only those started by the
    # same test count, not those of other test runs on the machine.
    import os
    import subprocess

    plain_popen = subprocess.Popen

    def scoped(args, *rest, **kwargs):
        if isinstance(args, str) and args.startswith("pgrep "):
            args += " -P %d" % os.getppid()
        return plain_popen(args, *rest, **kwargs)

    subprocess.Popen = scoped
    sys.argv = ["/usr/bin/orca", "--debug-file=" + debug_path]
    runpy.run_path("/usr/bin/orca", run_name="__main__")


def main():
    command = sys.argv[1]
    if command == "orca":
        orca(sys.argv[2])
        return
    if command == "events":
        events(sys.argv[2])
        return
    pid = int(sys.argv[2])
    app = find_app(pid)
    if command == "tree":
        out = []
        walk(app, 0, out)
        with open(sys.argv[3], "w", encoding="utf-8") as f:
            f.write("\n".join(out) + "\n")
    elif command == "do":
        index = int(sys.argv[3])
        frame = app[0]
        item = frame if index == 0 else frame[index - 1]
        if not item.queryAction().doAction(0):
            sys.exit("the action of item %d was refused" % index)
    else:
        sys.exit("unknown command " + command)


main()
