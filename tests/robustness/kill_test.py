#!/usr/bin/env python3
"""SIGKILL at moments spread over a whole run: afterwards every language file
is as it was or as a complete run makes it, no stray file looks like a
language file, the change log is the earlier one or the complete new one,
and the next run completes and gives the reconciled set."""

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
        files_checked = 0
        partial = 0
        leftovers = 0
        for i in range(args.kills):
            harness.copy_folder(pristine, work)
            link = harness.link_tool(work, args.tool)
            # From the very first instant to just past the last.
            delay = duration * 1.05 * i / (args.kills - 1)
            process = subprocess.Popen([link], cwd=work, stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE)
            if delay:
                time.sleep(delay)
            process.send_signal(signal.SIGKILL)
            out, err = process.communicate()
            context = f"kill {i} after {delay * 1000:.1f} ms"
            if process.returncode != -signal.SIGKILL:
                check(process.returncode == 0 and out == b"",
                      f"{context}: the run ended with {process.returncode}: {out!r} {err[-2000:]!r}")
            state = harness.snapshot(work)
            done, stray = harness.check_allowed_state(state, original, reconciled, EARLIER_LOG,
                                                  new_log, context)
            files_checked += len(harness.language_names(original))
            leftovers += len(stray)
            if done and len(done) < len(changing):
                partial += 1

            # The next run starts from what the kill left and finishes the job;
            # its log shows the files still to do in full and the rest unchanged.
            status, out, _ = harness.run_tool(work, args.tool)
            check(status == 0 and out == b"", f"{context}: the run after the kill: {status} {out!r}")
            after = harness.snapshot(work)
            for name in original:
                check(name == harness.LOG or after[name] == reconciled[name],
                      f"{context}: {name!r} not reconciled by the run after the kill")
            blocks = harness.log_blocks(after[harness.LOG])
            check(blocks.keys() == new_blocks.keys(), f"{context}: log lists other files")
            for header, lines in blocks.items():
                name = header[4:].decode()
                untouched = harness.content(state, name) == harness.content(original, name)
                expect = new_blocks[header] if untouched else []
                check(lines == expect, f"{context}: log block of {name!r} after the kill")
            files_checked += len(harness.language_names(original))

        print(f"{args.kills} kills over a {duration * 1000:.0f} ms run "
              f"({len(changing)} of {len(harness.language_names(original))} files change); "
              f"{partial} kills left a partly reconciled set, {leftovers} left a temporary file "
              f"(none named like a language file); {files_checked} files checked",
              flush=True)


if __name__ == "__main__":
    harness.main(main)
