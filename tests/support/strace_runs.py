"""What both fault-injection runners share: whether strace can trace here, and the cap on long
runs of one call on one file, so the byte loops do not multiply the runs."""

import os
import subprocess


def strace_works():
    try:
        p = subprocess.run(["strace", "-f", "-o", os.devnull, "true"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=60)
    except (OSError, subprocess.TimeoutExpired):
        return False
    return p.returncode == 0


def cap_runs(calls, cap):
    """calls: tuples of (call, occurrence, file, ...); each run of one call on one file is cut to
    its first and last cap."""
    kept = []
    i = 0
    while i < len(calls):
        j = i
        while j + 1 < len(calls) and calls[j + 1][0] == calls[i][0] and \
                calls[j + 1][2] == calls[i][2]:
            j += 1
        group = calls[i:j + 1]
        kept += group if len(group) <= 2 * cap else group[:cap] + group[-cap:]
        i = j + 1
    return kept
