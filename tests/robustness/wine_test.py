#!/usr/bin/env python3
"""The Windows build under Wine, where the profile functions rewrite a whole
file at every change.

A full disk: the room left is swept a page at a time from none to more
than the whole file needs; every run either completes, or fails with one
line and leaves the language file and the earlier log as they were, and no
temporary file. Needs root, for the tmpfs of each run; said so and skipped
without it.

Ctrl+C (SIGINT, which Wine hands to the program as a console's Ctrl+C) at
moments drawn at random over a run: each run ends within seconds, with
the status of a program ended by Ctrl+C unless it had finished, every
language file as it was or as a complete run leaves it, the log the earlier
one or the new one, and no temporary file at all."""

import argparse
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

PAGE = 4096
EARLIER_LOG = b"an earlier log\r\n"


def check(condition, message):
    if not condition:
        print(f"FAIL {message}")
        sys.exit(1)


def crlf(*lines):
    return b"".join(line + b"\r\n" for line in lines)


def numbered(first, last, width=40):
    return [b"k%05d=%s" % (i, b"t" * width) for i in range(first, last)]


# 100 translations that lack 500 keys, an [About] section, and 1,500
# comment lines that no listing shows. The copy grows by some 6 pages as the
# additions go in before the comments, so that a full disk cuts each
# rewrite among them, where only a check of every line finds the cut.
FILES = {
    "custom.lng": crlf(b"[A]", *numbered(0, 600), b"[About]", b"Version=1"),
    "de.lng": crlf(b"[A]", *numbered(0, 100), b"[About]", b"Version=1",
                   *[b"; translator's note %04d" % i for i in range(1500)]),
}


def pages(size):
    return -(-size // PAGE)


def run(tool, folder):
    result = subprocess.run(["wine", os.path.join(folder, os.path.basename(tool))], cwd=folder,
                            stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
    return result.returncode, result.stdout


def full_disk_sweep(tool, scratch):
    done_folder = os.path.join(scratch, "done")
    os.mkdir(done_folder)
    fill_with(done_folder, tool, FILES)
    status, out = run(tool, done_folder)
    check(status == 0 and out == b"", f"the run with room enough: {status} {out!r}")
    done = open(os.path.join(done_folder, "de.lng"), "rb").read()
    new_log = open(os.path.join(done_folder, "Kelvoran.log"), "rb").read()
    used = pages(os.path.getsize(tool)) + sum(pages(len(c)) for c in FILES.values()) + 1
    outcomes = {"completed": 0, "refused": 0}
    # Less room than the copy needs stops the copy; those runs are alike.
    start = pages(len(FILES["de.lng"])) - 1
    for free in [0, *range(start, pages(len(done)) + 2)]:
        folder = os.path.join(scratch, f"disk{free}")
        os.mkdir(folder)
        mount = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={(used + free) * PAGE}",
                                "tmpfs", folder], capture_output=True)
        if mount.returncode != 0:
            print("SKIP the full-disk sweep (a tmpfs cannot be mounted here)")
            return
        try:
            fill_with(folder, tool, FILES)
            status, out = run(tool, folder)
            context = f"{free} pages free"
            names = sorted(os.listdir(folder))
            check(names == sorted([os.path.basename(tool), "Kelvoran.log", *FILES]),
                  f"{context}: files left: {names}")
            de = open(os.path.join(folder, "de.lng"), "rb").read()
            log = open(os.path.join(folder, "Kelvoran.log"), "rb").read()
            if status == 0:
                check(out == b"" and de == done and log == new_log,
                      f"{context}: a run that says it succeeded left {de[-60:]!r}")
                outcomes["completed"] += 1
            else:
                lines = out.splitlines()
                check(status == 1 and len(lines) == 1, f"{context}: ended {status}: {out!r}")
                check(de == FILES["de.lng"] and log == EARLIER_LOG,
                      f"{context}: a failed run changed the files: {out!r}")
                outcomes["refused"] += 1
        finally:
            subprocess.run(["umount", folder], capture_output=True)
    check(outcomes["completed"] and outcomes["refused"], f"the sweep missed a side: {outcomes}")
    print(f"ok   a full disk, swept a page at a time: {outcomes['refused']} runs refused with "
          f"the file as it was, {outcomes['completed']} completed")


# Two language files of some 120 KB, each lacking 300 keys: the functions
# rewrite a copy at each addition, for a run of a few seconds.
KEYS = [b"key%05d=%s" % (i, b"v" * 40) for i in range(2400)]
INTERRUPTED = {
    "custom.lng": crlf(b"[A]", *KEYS),
    "de.lng": crlf(b"[A]", *KEYS[:2100]),
    "fr.lng": crlf(b"[A]", *KEYS[300:]),
}
# What Windows gives a program ended by Ctrl+C (STATUS_CONTROL_C_EXIT), as
# Wine passes it on: its low byte.
CONTROL_C_EXIT = 0xC000013A & 0xFF


def fill_with(folder, tool, files):
    os.makedirs(folder, exist_ok=True)
    for name in os.listdir(folder):
        os.remove(os.path.join(folder, name))
    shutil.copy2(tool, folder)
    for name, content in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(content)
    with open(os.path.join(folder, "Kelvoran.log"), "wb") as f:
        f.write(EARLIER_LOG)


def state_of(folder, tool):
    return {n: open(os.path.join(folder, n), "rb").read() for n in os.listdir(folder)
            if n != os.path.basename(tool)}


def interrupts(tool, scratch, count):
    folder = os.path.join(scratch, "interrupted")
    fill_with(folder, tool, INTERRUPTED)
    started = time.monotonic()
    status, out = run(tool, folder)
    duration = time.monotonic() - started
    check(status == 0 and out == b"", f"the uninterrupted run: {status} {out!r}")
    done = state_of(folder, tool)
    before = dict(INTERRUPTED, **{"Kelvoran.log": EARLIER_LOG})
    draw = random.Random(19)
    ended = {"interrupted": 0, "finished": 0, "partly": 0}
    slowest = 0.0
    for i in range(count):
        fill_with(folder, tool, INTERRUPTED)
        delay = draw.uniform(0, duration * 1.2)
        process = subprocess.Popen(["wine", os.path.join(folder, os.path.basename(tool))],
                                   cwd=folder, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL)
        time.sleep(delay)
        sent = time.monotonic()
        process.send_signal(signal.SIGINT)
        try:
            out, _ = process.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            process.kill()
            process.communicate()
            check(False, f"Ctrl+C {i + 1} after {delay:.2f} s: the run did not end")
        slowest = max(slowest, time.monotonic() - sent)
        context = f"Ctrl+C {i + 1} after {delay:.2f} s"
        state = state_of(folder, tool)
        check(sorted(state) == sorted(before),
              f"{context}: left " + ", ".join(f"{n} ({len(state[n])} bytes)"
                                              for n in sorted(set(state) - set(before))))
        for name, content in state.items():
            check(content in (before[name], done[name]),
                  f"{context}: {name} is neither as it was nor as a complete run leaves it")
        if process.returncode == CONTROL_C_EXIT:
            ended["interrupted"] += 1
            changed = sum(state[n] == done[n] for n in INTERRUPTED if done[n] != before[n])
            ended["partly"] += 0 < changed
        else:
            check(process.returncode == 0 and out == b"" and state == done,
                  f"{context}: ended with {process.returncode}: {out!r}")
            ended["finished"] += 1
    check(ended["interrupted"], "no Ctrl+C came during a run")
    print(f"ok   {count} Ctrl+C at random moments of a {duration:.1f} s run: "
          f"{ended['interrupted']} ended the run ({ended['partly']} with a file done), "
          f"{ended['finished']} came after it had finished; each ended within {slowest:.2f} s, "
          f"none left a temporary file")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--interrupts", type=int, default=30)
    args = parser.parse_args()
    tool = os.path.abspath(args.tool)
    with tempfile.TemporaryDirectory(prefix="kelvoran-wine-") as scratch:
        if os.geteuid() != 0:
            print("SKIP the full-disk sweep (needs root for its tmpfs)")
        else:
            full_disk_sweep(tool, scratch)
        interrupts(tool, scratch, args.interrupts)
    return 0


if __name__ == "__main__":
    sys.exit(main())
