#!/usr/bin/env python3
"""The Windows build's benchmark under Wine: each set is run on fresh copies
by Kelvoran.exe and by the in-place yardstick (the same reconciliation made
in place by the profile functions alone, with no copy, check or log), and
the median wall time of each is printed with their ratio. Run through
scripts/bench-windows.sh, which builds both and gives them a Wine prefix."""

import argparse
import os
import shutil
import statistics
import subprocess
import tempfile
import time


def crlf(*lines):
    return b"".join(line + b"\r\n" for line in lines)


def small_files(folder, count=500):
    """`count` small files, each with one key to add and one to delete."""
    keys = [b"key%02d=text %02d" % (i, i) for i in range(20)]
    files = {"custom.lng": crlf(b"[A]", *keys)}
    for i in range(count):
        files["lang%03d.lng" % i] = crlf(b"[A]", *keys[:19], b"old=1")
    return files


def one_large_file(folder):
    """A file of 8,000 keys in 40 sections with about 250 changes."""
    reference, language = [], []
    for s in range(40):
        reference.append(b"[S%02d]" % s)
        language.append(b"[S%02d]" % s)
        for k in range(200):
            line = b"k%03d=a translated text of an ordinary length %d" % (k, k)
            reference.append(line)
            if (s * 200 + k) % 64 != 0:
                language.append(line)
        language.append(b"surplus=1")
    return {"custom.lng": crlf(*reference), "de.lng": crlf(*language)}


SETS = {
    "500 small files, one addition and one deletion each": small_files,
    "8,000 keys in 40 sections, about 250 changes": one_large_file,
}


def timed(exe, files, scratch):
    folder = os.path.join(scratch, "set")
    shutil.rmtree(folder, ignore_errors=True)
    os.mkdir(folder)
    for name, content in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(content)
    shutil.copy2(exe, os.path.join(folder, "Kelvoran.exe"))
    started = time.monotonic()
    result = subprocess.run(["wine", "Kelvoran.exe"], cwd=folder, stdin=subprocess.DEVNULL,
                            capture_output=True, timeout=600)
    took = time.monotonic() - started
    if result.returncode != 0:
        raise SystemExit(f"{exe} failed: {result.returncode} {result.stdout!r}")
    return took


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--in-place", required=True)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="kelvoran-bench-") as scratch:
        for title, make in SETS.items():
            files = make(scratch)
            ours = statistics.median(timed(args.tool, files, scratch) for _ in range(args.runs))
            yardstick = statistics.median(
                timed(args.in_place, files, scratch) for _ in range(args.runs))
            print(f"{title}: Kelvoran.exe {ours:.2f} s, in place {yardstick:.2f} s "
                  f"({ours / yardstick:.1f}x), median of {args.runs}", flush=True)


if __name__ == "__main__":
    main()
