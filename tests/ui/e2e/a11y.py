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

APP is the application's name on the bus. A NAME of "*" matches any name. Exits 0 on success,
1 (with the tree on standard error) when the time runs out.
"""
import os
import sys
import time

import pyatspi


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
    if r != role:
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
    state = argv[6] if len(argv) > 6 else None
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
