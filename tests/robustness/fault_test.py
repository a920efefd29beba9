#!/usr/bin/env python3
"""Every write-side call of a representative run fails once, one run per
call: the run ends with status 1 and one line naming the failure, every
language file is as it was or as reconciled, nothing is left behind and the
earlier change log stays. The same for a preview (--dry-run), which puts
nothing in place and leaves every file as it was, whichever call fails.
Each sweep runs twice: as the tool runs by default, its file passes
together, where the calls of a run come in no fixed order but each file's
do, so that the Nth call of each file fails in turn; and with one pass at
a time (KELVORAN_WORKERS=1), where the Nth call of the run fails in turn.
Then once more by default on files so large that one pass at a time is all
the memory allows, each file read during the pass before it.
Then read errors, on both sets: a language file that cannot be read is
never rewritten."""

import argparse
import os
import re
import sys
import tempfile

import harness
from harness import check

EARLIER_LOG = b"\r\n### from an earlier run\r\n"
# Calls whose failure the tool may shrug off: taking over the owner is only
# attempted, and once the rename is done the directory's flush cannot undo it.
MAY_BE_IGNORED = {"fchown", "fchownat", "chown", "lchown", "fsync-readonly-fd",
                  "fdatasync-readonly-fd"}


def injected(env_base, **settings):
    env = dict(env_base)
    env.update({k: str(v) for k, v in settings.items()})
    return env


class Call:
    """One write-side call: its number in the run, its name, its file and
    its number among that file's calls, its thread ("main": the run's own),
    the errno it failed with (None: it did not fail) and what it was made
    on."""

    def __init__(self, line):
        n, self.call, self.key, k, self.thread, rest = (line.split(" ", 5) + [""])[:6]
        self.n, self.k = int(n), int(k)
        failed = re.match(r"FAIL=(\d+) ", rest)
        self.error = int(failed.group(1)) if failed else None
        self.what = rest[failed.end():] if failed else rest


def read_calls(path):
    calls = []
    if os.path.exists(path):
        with open(path, "rb") as f:
            calls = [Call(line) for line in f.read().decode(errors="replace").splitlines()]
    return calls


# The two ways a sweep runs: (title, environment, the settings that fail the
# given call of the counting run).
MODES = [
    ("passes together (by default), each file's calls in turn", {},
     lambda c: {"KELVORAN_FAULT_FILE": c.key, "KELVORAN_FAULT_AT": c.k}),
    ("one pass at a time, the run's calls in turn", {"KELVORAN_WORKERS": 1},
     lambda c: {"KELVORAN_FAULT_AT": c.n}),
]

# Files so large that one pass at a time is all the memory allows, as in the
# huge benchmark set: each is read during the pass before it, by default.
READ_AHEAD = ("each file read during the pass before it, by default", MODES[0][1], MODES[0][2])
READ_AHEAD_BYTES = 5 << 20


def is_the_call(failed, call, mode_env):
    """Whether the one call that failed is the one the sweep meant."""
    if "KELVORAN_WORKERS" in mode_env:
        return failed.n == call.n
    return (failed.key, failed.k, failed.call) == (call.key, call.k, call.call)


def run_failing(pristine, work, tool, env, calls_log, meant, mode_env, fail_settings, what_call,
                args=()):
    """Runs the tool on a fresh copy with the call `meant` made to fail, and
    returns its status, its output and the failed call's name, error and
    file."""
    harness.copy_folder(pristine, work)
    os.remove(calls_log)
    status, out, _ = harness.run_tool(
        work, tool, injected(env, KELVORAN_FAULT_LOG=calls_log, **fail_settings(meant)),
        args=list(args))
    failed = [c for c in read_calls(calls_log) if c.error is not None]
    check(len(failed) == 1 and is_the_call(failed[0], meant, mode_env),
          f"{what_call} {meant.n} ({meant.call} {meant.key} {meant.k}) was never made: "
          f"the run is not repeatable")
    return status, out, (failed[0].call, failed[0].error, failed[0].what)


def make_representative_set(folder, large=False):
    names = harness.make_set(folder, files=7, sections=3, keys=5, seed=7)
    if large:
        # A comment of the same size in each file's encoding.
        for name in os.listdir(folder):
            path = os.path.join(folder, name)
            if os.path.islink(path):
                continue
            with open(path, "rb") as f:
                utf16 = f.read(2) == b"\xff\xfe"
            # In two halves about a section of its own, so that an 8-bit
            # file is read in two parts, split at that header.
            half = "; " + "x" * ((READ_AHEAD_BYTES // 4) if utf16 else READ_AHEAD_BYTES // 2)
            text = half + "\r\n[Padding]\r\n" + half + "\r\n"
            with open(path, "ab") as f:
                f.write(text.encode("utf-16-le" if utf16 else "ascii"))
    # A value long enough that the change log goes to its new file in
    # blocks while the run goes on, so that those writes fail too; the file
    # that needs no change holds it already.
    long_section = b"[Long]\r\nText=" + b"x" * (200 << 10) + b"\r\n"
    for name in ("custom.lng", names[5]):
        with open(os.path.join(folder, name), "ab") as f:
            f.write(long_section)
    harness.write_bytes(os.path.join(folder, harness.LOG), EARLIER_LOG)
    os.chmod(os.path.join(folder, names[1]), 0o640)
    if os.geteuid() == 0:
        # As root the save hands a file back to its owner: make that happen.
        os.chown(os.path.join(folder, names[2]), 65534, 65534)
    return names + ["Linked.lng"]


def failure_line(out, folder, names):
    """The one line of a failed run: (message, reason)."""
    check(out.endswith(b"\n") and out.count(b"\n") == 1, f"not one line on stdout: {out!r}")
    line = out[:-1].decode(errors="replace")
    for name in names:
        prefix = f"Unable to write to {os.path.join(folder, name)}: "
        if line.startswith(prefix):
            return name, line[len(prefix):]
    for prefix in (f"Cannot create file {harness.LOG}: ", "Stream write error: "):
        if line.startswith(prefix):
            return harness.LOG, line[len(prefix):]
    raise harness.TestFailure(f"unexpected failure report: {line!r}")


class ShimNotLoaded(Exception):
    pass


def sweep(tool, shim, scratch, title, mode_env, fail_settings, large=False):
    pristine = os.path.join(scratch, "pristine")
    names = make_representative_set(pristine, large)
    original = harness.snapshot(pristine)
    original_modes = harness.modes(pristine)
    env = injected(os.environ, LD_PRELOAD=shim, **mode_env)
    work = os.path.join(scratch, "work")
    calls_log = os.path.join(scratch, "calls")

    plain = harness.copy_folder(pristine, os.path.join(scratch, "plain"))
    status, out, _ = harness.run_tool(plain, tool)
    check(status == 0 and out == b"", f"plain run: {status} {out!r}")
    reconciled = harness.snapshot(plain)

    harness.copy_folder(pristine, work)
    status, out, _ = harness.run_tool(work, tool, injected(env, KELVORAN_FAULT_LOG=calls_log))
    check(status == 0 and out == b"", f"counting run: {status} {out!r}")
    check(harness.snapshot(work) == reconciled, "the preloaded library changed the run's result")
    calls = read_calls(calls_log)
    if not calls:
        raise ShimNotLoaded()
    kinds = sorted({c.call for c in calls})
    files = sorted({c.key for c in calls})
    print(f"{title}: {len(calls)} write-side calls of {len(files)} files in the run: "
          f"{', '.join(kinds)}", flush=True)
    if large:
        # Each file read during the pass before it: two workers write the
        # new texts, the run's own thread none of them.
        writers = {c.thread for c in calls if c.call == "writev" and c.key.endswith(".lng")}
        check(len(writers) == 2 and "main" not in writers,
              f"{title}: the new texts were written by threads {sorted(writers)}, not two workers")

    for meant in calls:
        status, out, (call, error, what) = run_failing(
            pristine, work, tool, env, calls_log, meant, mode_env, fail_settings, f"{title}: call")
        context = f"{title}: failing call {meant.n} ({call} {meant.key} {meant.k} {what})"
        state = harness.snapshot(work)
        if status == 0:
            check(call in MAY_BE_IGNORED, f"{context}: the run reported success")
            check(out == b"", f"{context}: output on success: {out!r}")
            check(state == reconciled, f"{context}: ignored failure changed the result")
        else:
            file, reason = failure_line(out, work, names)
            check(reason == os.strerror(error),
                  f"{context}: reason {reason!r}, the call failed with {os.strerror(error)!r}")
            check(state.get(harness.LOG) == EARLIER_LOG, f"{context}: the earlier log is lost")
            harness.check_allowed_state(state, original, reconciled, EARLIER_LOG, None, context)
            if file != harness.LOG:
                check(harness.content(state, file) == harness.content(original, file),
                      f"{context}: {file} changed though its save failed")
        left = sorted(set(state) - set(original))
        check(not left, f"{context}: left behind: {left}")
        now_modes = harness.modes(work)
        for name in original:
            check(now_modes[name] == original_modes[name], f"{context}: mode of {name} changed")

        status, out, _ = harness.run_tool(work, tool)
        after = harness.snapshot(work)
        check(status == 0 and all(after[x] == reconciled[x] for x in original if x != harness.LOG),
              f"{context}: the run after it did not reconcile the set: {status} {out!r}")
    return len(calls)


# The calls that put a file in place, which a preview never makes.
PUTS_IN_PLACE = {"rename", "renameat", "renameat2", "linkat"}
# A preview drops its new files unnamed: their close is not checked, as
# nothing of them is kept.
PREVIEW_MAY_IGNORE = MAY_BE_IGNORED | {"close"}


def preview_sweep(tool, shim, scratch, title, mode_env, fail_settings, large=False):
    pristine = os.path.join(scratch, "pristine-preview")
    names = make_representative_set(pristine, large)
    original = harness.snapshot(pristine)
    plain = harness.copy_folder(pristine, os.path.join(scratch, "plain-preview"))
    harness.run_tool(plain, tool)
    log = harness.snapshot(plain)[harness.LOG]
    env = injected(os.environ, LD_PRELOAD=shim, **mode_env)
    work = os.path.join(scratch, "work-preview")
    calls_log = os.path.join(scratch, "calls-preview")

    harness.copy_folder(pristine, work)
    status, out, _ = harness.run_tool(work, tool, injected(env, KELVORAN_FAULT_LOG=calls_log),
                                      args=["--dry-run"])
    check(status == 0 and out == log, f"preview: {status}, not the run's log: {out[:200]!r}")
    check(harness.snapshot(work) == original, "the preview changed the folder")
    calls = read_calls(calls_log)
    kinds = sorted({c.call for c in calls})
    check(not PUTS_IN_PLACE & set(kinds), f"the preview put a file in place: {kinds}")
    print(f"{title}: {len(calls)} write-side calls in the preview: {', '.join(kinds)}",
          flush=True)

    for meant in calls:
        status, out, (call, error, what) = run_failing(
            pristine, work, tool, env, calls_log, meant, mode_env, fail_settings,
            f"{title}: preview call", args=["--dry-run"])
        context = f"{title}: failing preview call {meant.n} ({call} {meant.key} {what})"
        if status == 0:
            check(call in PREVIEW_MAY_IGNORE, f"{context}: the preview reported success")
            check(out == log, f"{context}: not the run's log: {out[:200]!r}")
        else:
            _, reason = failure_line(out, work, names)
            check(reason == os.strerror(error),
                  f"{context}: reason {reason!r}, the call failed with {os.strerror(error)!r}")
        check(harness.snapshot(work) == original, f"{context}: the folder changed")
    return len(calls)


# A read error is never taken for an empty file (which would be rewritten
# with the reference keys alone). (file, failing read, exit status).
READ_FAULTS = [
    ("first language file to change", 1, 1),
    ("first language file to change", 2, 1),  # after the first read gave bytes
    # An unreadable reference is no empty one: the run stops before any change.
    ("custom.lng", 1, 1),
]


def read_side(tool, shim, scratch, large=False):
    suffix = "-large" if large else ""
    pristine = os.path.join(scratch, "pristine-read" + suffix)
    names = make_representative_set(pristine, large)
    original = harness.snapshot(pristine)
    plain = harness.copy_folder(pristine, os.path.join(scratch, "plain-read" + suffix))
    harness.run_tool(plain, tool)
    reconciled = harness.snapshot(plain)
    changing = [n for n in names if original[n] != reconciled[n]]
    check(changing, "the set needs no change")
    work = os.path.join(scratch, "work-read" + suffix)
    for target, read_at, expect in READ_FAULTS:
        name = changing[0] if target.startswith("first") else target
        harness.copy_folder(pristine, work)
        env = injected(os.environ, LD_PRELOAD=shim, KELVORAN_FAULT_READ=name,
                       KELVORAN_FAULT_READ_AT=read_at)
        status, out, _ = harness.run_tool(work, tool, env)
        context = f"read {read_at} of {name} fails"
        state = harness.snapshot(work)
        check(status == expect, f"{context}: exit status {status}, output {out!r}")
        check(state[name] == original[name], f"{context}: {name} was rewritten")
        if expect == 1 and name == "custom.lng":
            check(out.decode(errors="replace") ==
                  f"Unable to read {os.path.join(work, name)}: Input/output error\n",
                  f"{context}: report {out!r}")
            check(all(state[n] == original[n] for n in original),
                  f"{context}: a file changed")
        elif expect == 1:
            check(failure_line(out, work, names)[0] == name, f"{context}: report {out!r}")
            harness.check_allowed_state(state, original, reconciled, EARLIER_LOG, None, context)
        else:
            check(all(state[n] == original[n] for n in original if n != harness.LOG),
                  f"{context}: a file changed")
        check(set(state) == set(original), f"{context}: left behind: {set(state) - set(original)}")
    return len(READ_FAULTS)


def deferred_failure(tool, shim, scratch, mode_env):
    """A save's flush fails while the next file is being reconciled, and that
    next file cannot be written either: the flush's failure came first and
    is the one reported; the files before it are saved, the rest as they
    were. Passes that run together may find the next file's failure first:
    the flush's is reported all the same."""
    pristine = os.path.join(scratch, "pristine-deferred")
    os.makedirs(pristine)
    harness.write_bytes(os.path.join(pristine, "custom.lng"), b"[S]\r\nk=v\r\n")
    for name in ("a.lng", "b.lng", "c.lng", "e.lng"):
        harness.write_bytes(os.path.join(pristine, name), b"[S]\r\n")
    os.mkdir(os.path.join(pristine, "d.lng"))
    harness.write_bytes(os.path.join(pristine, harness.LOG), EARLIER_LOG)
    order = [n for n in os.listdir(pristine) if n.endswith(".lng") and n != "custom.lng"]
    at = order.index("d.lng")
    check(at > 0, "the directory is listed first: nothing is saved before it")
    before = order[at - 1]
    original = harness.snapshot(pristine)
    work = os.path.join(scratch, "work-deferred")
    calls_log = os.path.join(scratch, "calls-deferred")
    env = injected(os.environ, LD_PRELOAD=shim, KELVORAN_FAULT_LOG=calls_log, **mode_env)
    harness.copy_folder(pristine, work)
    status, out, _ = harness.run_tool(work, tool, env)
    check(status == 1 and out.startswith(f"Unable to write to {work}/d.lng".encode()),
          f"the directory is not reported: {status} {out!r}")
    flushes = [c for c in read_calls(calls_log) if c.call == "fsync" and c.key == before]
    check(flushes, f"no flush of {before} was made")
    harness.copy_folder(pristine, work)
    os.remove(calls_log)
    status, out, _ = harness.run_tool(
        work, tool, injected(env, KELVORAN_FAULT_FILE=before, KELVORAN_FAULT_AT=flushes[-1].k))
    check(status == 1, f"exit status {status}: {out!r}")
    check(failure_line(out, work, order) == (before, "Input/output error"),
          f"reported {out!r}, not the failed flush of {before}")
    state = harness.snapshot(work)
    for i, name in enumerate(order):
        if i < at - 1:
            check(state[name] == b'[S]\r\nk="v"\r\n', f"{name}, before the failure, is not saved")
        elif name != "d.lng":
            check(state[name] == original[name], f"{name} changed")
    check(state[harness.LOG] == EARLIER_LOG, "the earlier log is lost")
    check(set(state) == set(original), f"left behind: {set(state) - set(original)}")


def mode_scratch(scratch, i):
    folder = os.path.join(scratch, f"mode{i}")
    os.makedirs(folder, exist_ok=True)
    return folder


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--shim", required=True)
    parser.add_argument("--sanitized", default="")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="kelvoran-fault-") as scratch:
        shim = os.path.abspath(args.shim)
        swept = previewed = 0
        try:
            for i, (title, mode_env, fail_settings) in enumerate(MODES):
                swept += sweep(args.tool, shim, mode_scratch(scratch, i), title, mode_env,
                               fail_settings)
            swept += sweep(args.tool, shim, mode_scratch(scratch, len(MODES)), *READ_AHEAD,
                           large=True)
        except ShimNotLoaded:
            if args.sanitized:
                # The sanitizer runtime may take the calls for itself.
                print(f"SKIP: the preloaded fault injector sees no call under the "
                      f"{args.sanitized} sanitizers; the plain build runs this test", flush=True)
                sys.exit(77)
            raise harness.TestFailure("no write-side call seen: the library is not preloaded")
        for i, (title, mode_env, fail_settings) in enumerate(MODES):
            previewed += preview_sweep(args.tool, shim, mode_scratch(scratch, i), title, mode_env,
                                       fail_settings)
        previewed += preview_sweep(args.tool, shim, mode_scratch(scratch, len(MODES)), *READ_AHEAD,
                                   large=True)
        reads = sum(read_side(args.tool, shim, scratch, large) for large in (False, True))
        for i, (_, mode_env, _) in enumerate(MODES):
            deferred_failure(args.tool, shim, mode_scratch(scratch, i), mode_env)
    print(f"{swept} fault points swept, {previewed} in the preview, {reads} read faults tried",
          flush=True)


if __name__ == "__main__":
    harness.main(main)
