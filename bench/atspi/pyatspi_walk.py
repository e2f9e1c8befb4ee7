#!/usr/bin/env python3
"""The reference walk: pyatspi reads one application's window the way the
backend does (name, role, states, extents on screen, text of every node).

  pyatspi_walk.py PID [REPEATS]

Walks the showing top-level window of the application with process PID
REPEATS times (default 5) and prints one JSON line: nodes per walk, the
first walk's seconds and nodes per second (libatspi's cache cold), and the
best later walk's (cache warm).
"""
import json
import sys
import time

import pyatspi


def find_window(pid, timeout=30.0):
    """The showing window; the application may still be starting."""
    deadline = time.monotonic() + timeout
    while True:
        window = showing_window(pid)
        if window is not None or time.monotonic() > deadline:
            return window
        time.sleep(0.2)


def showing_window(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is None or app.get_process_id() != pid:
            continue
        for window in app:
            if window is not None and window.getState().contains(
                    pyatspi.STATE_SHOWING):
                return window
    return None


def walk(root):
    count = 0
    stack = [root]
    while stack:
        node = stack.pop()
        count += 1
        node.name
        node.getLocalizedRoleName()
        node.getState().getStates()
        try:
            node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        except NotImplementedError:
            pass
        try:
            node.queryText().getText(0, -1)
        except NotImplementedError:
            pass
        for child in node:
            if child is not None:
                stack.append(child)
    return count


def main():
    pid = int(sys.argv[1])
    repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    window = find_window(pid)
    if window is None:
        print(json.dumps({"error": "no AT-SPI window for process %d" % pid}))
        return 1
    times = []
    nodes = 0
    for _ in range(repeats):
        start = time.perf_counter()
        nodes = walk(window)
        times.append(time.perf_counter() - start)
    warm = min(times[1:]) if len(times) > 1 else times[0]
    print(json.dumps({
        "nodes": nodes,
        "cold_seconds": times[0],
        "cold_nodes_per_second": nodes / times[0],
        "warm_seconds": warm,
        "warm_nodes_per_second": nodes / warm,
    }))
    return 0


if __name__ == "__main__":
    sys.exit(main())
