#!/usr/bin/env python3
"""Reads a running application through the accessibility bus (AT-SPI), as a screen reader does.

  a11y.py dump APP                      prints "role<TAB>name<TAB>states" of every showing item,
                                        indented by depth
  a11y.py wait APP SECS ROLE NAME [STATE]
                                        waits until a showing item with that role and name
                                        (and state) is there
  a11y.py gone APP SECS ROLE NAME       waits until no showing item has that role and name
  a11y.py press APP SECS ROLE NAME      waits for the item, then runs its first action
                                        (press, toggle) through the bus
  a11y.py where APP SECS ROLE NAME      waits for the item, then prints "x y width height" of
                                        its box on the screen
  a11y.py focus APP SECS ROLE NAME      waits for the item, then gives it the keyboard focus
  a11y.py describe APP SECS ROLE NAME   waits for the item, then prints its description
  a11y.py text APP SECS ROLE NAME       waits for the item, then prints the text it holds (a
                                        field's contents)
  a11y.py menu APP SECS ROLE NAME ENTRY...
                                        presses the item, waits for the popup menu it opens and
                                        presses the menu item named ENTRY in it (each further
                                        ENTRY in the submenu the one before opened); with ROLE
                                        "click", NAME is "X Y": a real mouse click there opens it
  a11y.py popup APP SECS ROLE NAME      presses the item and prints the popup menu it opens

APP is the application's name on the bus. A NAME of "*" matches any name. Exits 0 on success,
1 (with the tree on standard error) when the time runs out.
"""
import os
import sys
import time

import subprocess

import pyatspi
from gi.repository import GLib


def find_app(name):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        try:
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == name:
                return app
        except Exception:  # an application that left the bus as we asked
            continue
    return None


def showing(acc):
    try:
        st = acc.getState()
        return st.contains(pyatspi.STATE_SHOWING) or st.contains(pyatspi.STATE_VISIBLE)
    except Exception:
        return False


def states(acc):
    try:
        return sorted(pyatspi.stateToString(s) for s in acc.getState().getStates())
    except Exception:
        return []


def walk(acc, depth=0, out=None, limit=4000):
    """The showing items under acc: (depth, role, name, states, accessible)."""
    if out is None:
        out = []
    if len(out) >= limit or depth > 40:
        return out
    try:
        role = acc.getRoleName()
        name = acc.name or ""
        count = acc.childCount
    except Exception:
        return out
    if depth > 0 and not showing(acc):
        return out
    out.append((depth, role, name, states(acc), acc))
    for i in range(count):
        try:
            child = acc.getChildAtIndex(i)
        except Exception:
            continue
        if child is not None:
            walk(child, depth + 1, out, limit)
    return out


def items(app_name):
    app = find_app(app_name)
    if app is None:
        return []
    return walk(app)


def match(item, role, name, state=None):
    _, r, n, st, _ = item
    # A menu's entry is a menu item, or a radio button when it is one of a set of choices.
    if r != role and not (role == "menu item" and r == "radio button"):
        return False
    if name != "*" and n != name:
        return False
    return state is None or state in st


def dump_lines(found):
    return "\n".join("  " * d + f"{r}\t{n}\t{','.join(st)}" for d, r, n, st, _ in found)


def until(secs, fn):
    end = time.monotonic() + secs
    while True:
        got = fn()
        if got:
            return got
        if time.monotonic() > end:
            return None
        time.sleep(0.2)


POPUP_ROLES = ("popup menu", "menu", "dialog", "window")


def popup_of(acc, app_name):
    """The popup window acc lies in, when it belongs to app_name."""
    try:
        app = acc.getApplication()
        if app is None or app.name != app_name:
            return None
    except Exception:
        return None
    for _ in range(40):
        if acc is None:
            return None
        try:
            role = acc.getRoleName()
            parent = acc.parent
        except Exception:
            return None
        # A popup is a window of its own: the application lists only its main windows, so
        # the popup's parent is the application itself, though the application does not list it.
        if role in POPUP_ROLES and (parent is None or parent.getRoleName() == "application"):
            return acc
        acc = parent
    return None


def open_popup(app_name, secs, trigger):
    """Runs trigger, then waits for a popup of the application to take the keyboard or show.

    Qt leaves popup windows out of the application's children on the bus, as toolkits do: a
    screen reader meets them through their focus and show events, and so does this."""
    found = {}

    def on_event(ev):
        if "menu" in found:
            return
        pop = popup_of(ev.source, app_name)
        if pop is not None and showing(pop):
            found["menu"] = pop
            GLib.idle_add(lambda: (pyatspi.Registry.stop(), False)[1])

    kinds = ["object:state-changed:focused", "focus:", "object:state-changed:showing", "window:activate",
             "window:create"]
    pyatspi.Registry.registerEventListener(on_event, *kinds)

    def fire():
        try:
            trigger()
        except Exception as e:  # the control went away between the lookup and the press
            found["error"] = str(e)
            pyatspi.Registry.stop()
        return False

    def give_up():
        pyatspi.Registry.stop()
        return False

    GLib.timeout_add(50, fire)
    GLib.timeout_add(int(secs * 1000), give_up)
    pyatspi.Registry.start()
    pyatspi.Registry.deregisterEventListener(on_event, *kinds)
    return found.get("menu"), found.get("error")


def press_in(pop, role, name, secs):
    """Presses the showing item of that role and name in the popup; returns the popup a press
    opened (a submenu), if any, through the caller."""
    end = time.monotonic() + secs
    while True:
        got = [it for it in walk(pop) if match(it, role, name)]
        if got:
            got[0][4].queryAction().doAction(0)
            return True
        if time.monotonic() > end:
            print(f"a11y: the popup has no {role} {name!r}; it holds:", file=sys.stderr)
            print(dump_lines(walk(pop)), file=sys.stderr)
            return False
        time.sleep(0.1)


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    cmd, app = argv[1], argv[2]
    if cmd == "dump":
        try:
            print(dump_lines(items(app)), flush=True)
        except BrokenPipeError:
            # The reader took what it wanted and stopped reading: not a failure of the dump.
            os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 0
    secs = float(argv[3])
    role, name = argv[4], argv[5]
    state = argv[6] if len(argv) > 6 and cmd not in ("menu", "popup") else None
    last = []

    def look():
        nonlocal last
        last = items(app)
        return [it for it in last if match(it, role, name, state)]

    if cmd == "wait":
        if until(secs, look):
            return 0
    elif cmd == "gone":
        if until(secs, lambda: not look()):
            return 0
    elif cmd == "press":
        # A control can be rebuilt between the lookup and the press, and the object found is
        # then gone from the bus: look again until the press lands or the time is up.
        end = time.monotonic() + secs
        while True:
            got = until(max(0.5, end - time.monotonic()), look)
            if not got:
                break
            try:
                action = got[0][4].queryAction()
                if action.nActions < 1:
                    print(f"a11y: {role} {name!r} has no action", file=sys.stderr)
                    return 1
                action.doAction(0)
                return 0
            except Exception:
                if time.monotonic() > end:
                    raise
                time.sleep(0.2)
    elif cmd == "where":
        got = until(secs, look)
        if got:
            box = got[0][4].queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            print(box.x, box.y, box.width, box.height, flush=True)
            return 0
    elif cmd in ("menu", "popup"):
        entries = argv[6:] if cmd == "menu" else []

        if role == "click":
            x, y = name.split()

            def trigger():
                subprocess.run(["xdotool", "mousemove", "--sync", x, y, "click", "1"], check=True)
        else:
            got = until(secs, look)
            if not got:
                print(f"a11y: no {role} {name!r} to open a popup; the tree:", file=sys.stderr)
                print(dump_lines(last), file=sys.stderr)
                return 1
            target = got[0][4]

            def trigger():
                target.queryAction().doAction(0)

        pop, err = open_popup(app, secs, trigger)
        if pop is None:
            print(f"a11y: {cmd}: no popup showed after {secs}s {err or ''}", file=sys.stderr)
            return 1
        if cmd == "popup":
            print(dump_lines(walk(pop)), flush=True)
            return 0
        for i, entry in enumerate(entries):
            last_entry = i == len(entries) - 1
            if last_entry:
                return 0 if press_in(pop, "menu item", entry, secs) else 1
            def press_sub(entry=entry):
                if not press_in(pop, "menu item", entry, secs):
                    raise RuntimeError("no entry " + entry)

            pop, err = open_popup(app, secs, press_sub)
            if pop is None:
                print(f"a11y: {entry!r} opened no submenu {err or ''}", file=sys.stderr)
                return 1
        return 0
    elif cmd == "describe":
        got = until(secs, look)
        if got:
            print(got[0][4].description or "", flush=True)
            return 0
    elif cmd == "text":
        got = until(secs, look)
        if got:
            try:
                t = got[0][4].queryText()
                print(t.getText(0, t.characterCount), flush=True)
                return 0
            except Exception as e:  # no text interface
                print(f"a11y: text {role} {name!r}: {e}", file=sys.stderr)
    elif cmd == "focus":
        got = until(secs, look)
        if got:
            try:
                if got[0][4].queryComponent().grabFocus():
                    return 0
            except Exception as e:  # the item left the bus, or takes no focus
                print(f"a11y: focus {role} {name!r}: {e}", file=sys.stderr)
    else:
        print(__doc__, file=sys.stderr)
        return 2
    print(f"a11y: {cmd} {role} {name!r} {state or ''}: not so after {secs}s; the tree:", file=sys.stderr)
    print(dump_lines(last), file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
