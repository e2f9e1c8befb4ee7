#!/usr/bin/env python3
"""The reference walk: pyatspi reads one application's window the way the
backend does (name, role, states, extents on screen, text of every node).

  pyatspi_walk.py PID [REPEATS]

Walks the showing top-level window of the application with process PID
REPEATS times (default 5) and prints one JSON line: nodes per walk, the
seconds finding the window took (a fresh connection), the first walk's
seconds and nodes per second (libatspi's cache cold), and the
best later walk's (cache warm), with the processor time each walk cost
the application.
"""
import json
import os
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


def app_cpu_ms(pid):
    """The processor time the application has used (user + system)."""
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) * 1000.0 / os.sysconf(
        "SC_CLK_TCK")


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
    start = time.perf_counter()
    window = find_window(pid)
    find_seconds = time.perf_counter() - start
    if window is None:
        print(json.dumps({"error": "no AT-SPI window for process %d" % pid}))
        return 1
    times = []
    cpu = [app_cpu_ms(pid)]
    nodes = 0
    for _ in range(repeats):
        start = time.perf_counter()
        nodes = walk(window)
        times.append(time.perf_counter() - start)
        cpu.append(app_cpu_ms(pid))
    warm = min(times[1:]) if len(times) > 1 else times[0]
    warm_cpu = ((cpu[-1] - cpu[1]) / (repeats - 1) if repeats > 1
                else cpu[1] - cpu[0])
    print(json.dumps({
        "nodes": nodes,
        "find_seconds": find_seconds,
        "cold_seconds": times[0],
        "cold_nodes_per_second": nodes / times[0],
        "warm_seconds": warm,
        "warm_nodes_per_second": nodes / warm,
        "cold_app_cpu_ms": cpu[1] - cpu[0],
        "warm_app_cpu_ms": warm_cpu,
    }))
    return 0


if __name__ == "__main__":
    sys.exit(main())
