#!/usr/bin/env python3
"""Hostile inputs, each run through the tool: no crash, the right exit
status, and every byte that the run had no reason to change kept."""

import argparse
import os
import random
import re
import tempfile

import harness
from harness import check

PROBE = b"[KelvoranProbe]\r\nk=v\r\n"


def first_eol(data):
    found = re.search(rb"\r\n|\n|\r", data)
    return found.group(0) if found else b"\r\n"


def appended(original, section, key, value):
    """The file after a write into a section it lacks: the section and its
    key appended at the end, the old bytes kept in front."""
    eol = first_eol(original)
    fix = eol if original and not original.endswith((b"\r", b"\n")) else b""
    return original + fix + b"[" + section + b"]" + eol + key + b'="' + value + b'"' + eol


def utf16le(text):
    return text.encode("utf-16-le")


def random_garbage(size, seed):
    data = bytearray(random.Random(seed).randbytes(size))
    data[0] = 0x41  # not a byte-order mark
    return bytes(data)


def sections(count, key_of):
    return b"".join(b"[S%d]\r\n%s\r\n" % (i, key_of(i)) for i in range(count))


BIG = b"x" * (50 << 20)
MANY = 100_000

# name, {file: bytes} besides custom.lng, custom.lng, exit status,
# {file: expected bytes afterwards} (None: unchanged).
CASES = [
    ("binary garbage", {"Garbage.lng": random_garbage(1 << 20, 1)}, PROBE, 0,
     {"Garbage.lng": appended(random_garbage(1 << 20, 1), b"KelvoranProbe", b"k", b"v")}),
    ("all NUL bytes", {"Nul.lng": b"\0" * (1 << 20)}, PROBE, 0,
     {"Nul.lng": b"\0" * (1 << 20) + b"\r\n[KelvoranProbe]\r\nk=\"v\"\r\n"}),
    ("one 50 MB line kept", {"Long.lng": b"[Big]\r\nlong=" + BIG + b"\r\n; end\r\n"},
     b"[Big]\r\nlong=1\r\nother=2\r\n", 0,
     {"Long.lng": b"[Big]\r\nlong=" + BIG + b"\r\nother=\"2\"\r\n; end\r\n"}),
    ("one 50 MB value copied", {"Short.lng": b"[Big]\r\n"}, b"[Big]\r\nlong=" + BIG + b"\r\n", 0,
     {"Short.lng": b"[Big]\r\nlong=\"" + BIG + b"\"\r\n"}),
    ("100,000 sections",
     {"Many.lng": sections(MANY, lambda i: b"a%d=kept" % i if i % 2 else b"b%d=gone" % i)},
     sections(MANY, lambda i: b"a%d=new" % i), 0,
     {"Many.lng": sections(MANY, lambda i: b"a%d=kept" % i if i % 2 else b'a%d="new"' % i)}),
    ("header without bracket", {"Open.lng": b"[Menu\r\nkey=1\r\n"}, b"[Menu]\r\nkey=2\r\n", 0,
     {"Open.lng": b"[Menu\r\nkey=1\r\n[Menu]\r\nkey=\"2\"\r\n"}),
    ("only equals signs", {"Equals.lng": b"=\r\n==\r\n=====\n="}, PROBE, 0,
     {"Equals.lng": appended(b"=\r\n==\r\n=====\n=", b"KelvoranProbe", b"k", b"v")}),
    ("UTF-16 odd byte count", {"Odd.lng": b"\xff\xfe" + utf16le("[S]\r\nk=1\r\n") + b"\x00"},
     b"[S]\r\nk=1\r\nz=2\r\n", 1, {"Odd.lng": None}),
    ("UTF-16 big-endian odd byte count",
     {"OddBe.lng": b"\xfe\xff" + "[S]\r\nk=1\r\n".encode("utf-16-be") + b"\x00"},
     b"[S]\r\nk=1\r\nz=2\r\n", 1, {"OddBe.lng": None}),
    ("UTF-16 unpaired high surrogate",
     {"High.lng": b"\xff\xfe" + utf16le("[S]\r\nk=") + b"\x00\xd8" + utf16le("x\r\n")},
     b"[S]\r\nk=1\r\nz=2\r\n", 1, {"High.lng": None}),
    ("UTF-16 unpaired low surrogate",
     {"Low.lng": b"\xff\xfe" + utf16le("[S]\r\nk=") + b"\x00\xdc" + utf16le("x\r\n")},
     b"[S]\r\nk=1\r\nz=2\r\n", 1, {"Low.lng": None}),
    # UTF-16 that lost its mark is told by the whole text, whatever its
    # first line: 8-bit lines appended to it would break it.
    ("UTF-16 without its mark, a blank first line",
     {"Blank.lng": utf16le("\r\n[S]\r\nk=1\r\n")}, b"[S]\r\nk=1\r\nz=2\r\n", 1,
     {"Blank.lng": None}),
    ("UTF-16 big-endian without its mark, a first line past U+00FF",
     {"Cyrillic.lng": "[Меню]\r\n[S]\r\nk=1\r\n".encode("utf-16-be")},
     b"[S]\r\nk=1\r\nz=2\r\n", 1, {"Cyrillic.lng": None}),
    ("CR-only line ends", {"Mac.lng": b"[S]\rk=1\r; note\r\r[T]\rx=1"},
     b"[S]\r\nk=1\r\nm=2\r\n[T]\r\nx=1\r\n", 0,
     {"Mac.lng": b"[S]\rk=1\rm=\"2\"\r; note\r\r[T]\rx=1"}),
] + [
    (f"file name {name!r}", {name: b"[S]\nk=1\nold=1\n"}, b"[S]\r\nk=1\r\nnew=2\r\n", 0,
     {name: b"[S]\nk=1\nnew=\"2\"\n"})
    for name in ["%s%n%x.lng", "$(touch pwned).lng", "a;b.lng", "back\\slash.lng", "co:lon.lng",
                 "new\nline.lng", "`id` 'q' \"dq\" *.lng"]
]


def run_case(tool, scratch, name, files, reference, status, expect, folder_name="set"):
    folder = os.path.join(scratch, folder_name)
    harness.copy_folder(os.path.join(scratch, "empty"), folder)
    harness.write_bytes(os.path.join(folder, "custom.lng"), reference)
    for file, data in files.items():
        harness.write_bytes(os.path.join(folder, file), data)
    got, out, _ = harness.run_tool(folder, tool)
    check(got == status, f"{name}: exit status {got}, expected {status}; output {out[:300]!r}")
    if status == 0:
        check(out == b"", f"{name}: output on success: {out[:300]!r}")
    else:
        check(out.startswith(b"Unable to write to " + os.path.join(folder, "").encode()),
              f"{name}: report {out[:300]!r}")
    state = harness.snapshot(folder)
    for file, data in expect.items():
        want = files[file] if data is None else data
        have = state.get(file)
        if have != want:
            at = next((i for i, (a, b) in enumerate(zip(have or b"", want)) if a != b),
                      min(len(have or b""), len(want)))
            raise harness.TestFailure(
                f"{name}: {file!r} differs at byte {at} ({len(have or b'')} bytes, expected "
                f"{len(want)}): {(have or b'')[max(0, at - 20):at + 40]!r} vs "
                f"{want[max(0, at - 20):at + 40]!r}")
    expected_names = set(files) | {"custom.lng"} | ({harness.LOG} if status == 0 else set())
    check(set(state) == expected_names, f"{name}: stray entries {set(state) ^ expected_names}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="kelvoran-hostile-") as scratch:
        os.makedirs(os.path.join(scratch, "empty"))
        for case in CASES:
            run_case(args.tool, scratch, *case)
        # The folder itself may carry every character a shell or a format
        # string gives a meaning of its own.
        hostile_folder = "%s $(touch pwned); back\\slash co:lon\nnew"
        run_case(args.tool, scratch, "hostile folder name", {"German.lng": b"[S]\r\n"},
                 b"[S]\r\nk=1\r\n", 0, {"German.lng": b"[S]\r\nk=\"1\"\r\n"}, hostile_folder)
        check(not os.path.exists(os.path.join(scratch, "pwned")), "a name reached a shell")
    print(f"{len(CASES) + 1} hostile inputs tried", flush=True)


if __name__ == "__main__":
    harness.main(main)
