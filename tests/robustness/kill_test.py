#!/usr/bin/env python3
"""SIGKILL at moments spread over a whole run: afterwards every language file
is as it was or as a complete run makes it, no stray file looks like a
language file, the change log is the earlier one or the complete new one,
and the next run completes and gives the reconciled set. Then SIGINT,
SIGTERM and SIGHUP, which must also leave no temporary file at all and end
the process as the signal does: once as the tool saves by default, and once
with unnamed files refused (as on a file system without them), so that
every new file has a name from the start."""

import argparse
import os
import signal
import subprocess
import tempfile
import time

import harness
from harness import check

EARLIER_LOG = b"\r\n### from an earlier run\r\n"


def timed_run(folder, tool):
    start = time.monotonic()
    status, out, _ = harness.run_tool(folder, tool)
    check(status == 0 and out == b"", f"uninterrupted run failed: {status} {out!r}")
    return time.monotonic() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--kills", type=int, default=120)
    parser.add_argument("--interrupts", type=int, default=20,
                        help="deliveries of each other signal, in each way of saving")
    parser.add_argument("--shim", help="the fault injector, to refuse unnamed files")
    parser.add_argument("--files", type=int, default=16)
    parser.add_argument("--sections", type=int, default=60)
    parser.add_argument("--keys", type=int, default=30)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="kelvoran-kill-") as scratch:
        pristine = os.path.join(scratch, "pristine")
        harness.make_set(pristine, args.files, args.sections, args.keys)
        harness.write_bytes(os.path.join(pristine, harness.LOG), EARLIER_LOG)
        original = harness.snapshot(pristine)

        # The reconciled forms come from an uninterrupted run on a copy.
        done_folder = harness.copy_folder(pristine, os.path.join(scratch, "reference"))
        duration = timed_run(done_folder, args.tool)
        reconciled = harness.snapshot(done_folder)
        new_log = reconciled[harness.LOG]
        new_blocks = harness.log_blocks(new_log)
        changing = [n for n in harness.language_names(original) if original[n] != reconciled[n]]
        check(changing, "the generated set needs no change: nothing to interrupt")
        # A second timing, so one slow start does not stretch the spread.
        duration = min(duration, timed_run(harness.copy_folder(pristine, done_folder), args.tool))

        work = os.path.join(scratch, "work")
        sweep = Sweep(args.tool, pristine, work, original, reconciled, new_log, new_blocks,
                      changing, duration)
        kills = sweep.run(signal.SIGKILL, args.kills)
        print(f"{args.kills} kills over a {duration * 1000:.0f} ms run "
              f"({len(changing)} of {len(harness.language_names(original))} files change); "
              f"{kills.partial} kills left a partly reconciled set, {kills.leftovers} left a "
              f"temporary file (none named like a language file)", flush=True)
        named = None
        if args.shim:
            named = dict(os.environ, LD_PRELOAD=os.path.abspath(args.shim),
                         KELVORAN_FAULT_NO_TMPFILE="1")
        for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            for env, how in ((None, "by default"), (named, "with named temporaries")):
                if how != "by default" and env is None:
                    continue  # no injector to refuse unnamed files
                result = sweep.run(number, args.interrupts, env=env, no_leftovers=True)
                print(f"{args.interrupts} x {signal.Signals(number).name} {how}: "
                      f"{result.interrupted} interrupted the run, none left a temporary file",
                      flush=True)
        if named is not None:
            result = sweep.run(signal.SIGKILL, args.interrupts, env=named)
            print(f"{args.interrupts} kills with named temporaries left {result.leftovers} "
                  f"temporary files (nothing can remove one after SIGKILL)", flush=True)


class Outcome:
    def __init__(self):
        self.partial = self.leftovers = self.interrupted = 0


class Sweep:
    """Runs on fresh copies of `pristine` in `work`, each ended by a signal,
    checked against the folder as it was and as a complete run makes it."""

    def __init__(self, tool, pristine, work, original, reconciled, new_log, new_blocks,
                 changing, duration):
        self.tool, self.pristine, self.work = tool, pristine, work
        self.original, self.reconciled = original, reconciled
        self.new_log, self.new_blocks = new_log, new_blocks
        self.changing, self.duration = changing, duration

    def run(self, number, count, env=None, no_leftovers=False):
        """`count` runs, each sent signal `number` at a moment spread from the
        very first instant to just past the end of a run."""
        outcome = Outcome()
        name = signal.Signals(number).name
        for i in range(count):
            harness.copy_folder(self.pristine, self.work)
            link = harness.link_tool(self.work, self.tool)
            delay = self.duration * 1.05 * i / max(count - 1, 1)
            process = subprocess.Popen([link], cwd=self.work, env=env, stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE)
            if delay:
                time.sleep(delay)
            process.send_signal(number)
            out, err = process.communicate()
            context = f"{name} {i} after {delay * 1000:.1f} ms"
            if process.returncode == -number:
                outcome.interrupted += 1
            else:
                check(process.returncode == 0 and out == b"",
                      f"{context}: the run ended with {process.returncode}: {out!r} "
                      f"{err[-2000:]!r}")
            state = harness.snapshot(self.work)
            done, stray = harness.check_allowed_state(state, self.original, self.reconciled,
                                                      EARLIER_LOG, self.new_log, context)
            outcome.leftovers += len(stray)
            if no_leftovers:
                check(not stray, f"{context}: left behind: {stray}")
            if done and len(done) < len(self.changing):
                outcome.partial += 1

            # The next run starts from what the signal left and finishes the
            # job; its log shows the files still to do in full and the rest
            # unchanged.
            status, out, _ = harness.run_tool(self.work, self.tool)
            check(status == 0 and out == b"", f"{context}: the run after it: {status} {out!r}")
            after = harness.snapshot(self.work)
            for file in self.original:
                check(file == harness.LOG or after[file] == self.reconciled[file],
                      f"{context}: {file!r} not reconciled by the run after it")
            blocks = harness.log_blocks(after[harness.LOG])
            check(blocks.keys() == self.new_blocks.keys(), f"{context}: log lists other files")
            for header, lines in blocks.items():
                file = header[4:].decode()
                untouched = harness.content(state, file) == harness.content(self.original, file)
                expect = self.new_blocks[header] if untouched else []
                check(lines == expect, f"{context}: log block of {file!r} after it")
        return outcome


if __name__ == "__main__":
    harness.main(main)
