#!/usr/bin/env python3
"""Times the tool against the I/O floor on generated language sets.

For each set it generates the files once, then, run after run, puts a fresh
copy in place (untimed, and flushed to disk so that no write-back of the copy
falls into a measurement), and times, each as its own process, the tool on
the copy and the I/O floor on another fresh copy; the peak memory comes from
wait4, through bench/peak_memory. It reports the medians, their ratio, the
tool's peak memory against its bound, and how the tool's cost per byte on
the large set compares with the typical set's.

    bench/run_bench.py [--sets typical,large,huge] [--runs 5] [--tmpfs]
    bench/run_bench.py --shapes blank,tiny,sections,duplicates,missing,repeated
    bench/run_bench.py --shapes section-250k,section-2m,section-250k-shuffled,section-2m-shuffled
    bench/run_bench.py --callgrind

--tmpfs puts the data on /dev/shm, so that the ratio is the tool's own work
against reading and writing the bytes. --orders runs each set with its files
listed in creation order and in the reverse order (the directory's order is
the tool's order). --shapes runs the file shapes of one language file each
(see SHAPES), reporting each one's time, its time a line and its peak
memory against its bound (four times both files plus 16 MiB). --callgrind
counts the instructions of one run of the tool under valgrind's callgrind on
10 translations of 50,000 keys and the reference, the steadier figure on a
shared machine, and leaves the profile for callgrind_annotate. --tool times
another build of the tool. --workers 1,2,4 times the tool with each of
those numbers of file passes running together (KELVORAN_WORKERS), beside
the same floor; by default the tool picks its own.

The sets live beside the working tree (build/bench-data by default), on the
same file system, so that the tool's saves go to the same disk as a user's.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
MIB = 1024 * 1024

# The set counted by --callgrind: (translations, keys per file).
CALLGRIND_SET = (10, 50_000)
# name: (translations, keys per file, tool/floor target on disk, on tmpfs).
# On tmpfs the floor is little more than copying bytes: the ratio is the
# tool's own work. The large sets' targets ask for passes that run together.
SETS = {
    "typical": (40, 3_000, 1.25, 2.5),
    "large": (100, 20_000, 1.0, 1.5),
    "huge": (10, 500_000, 1.0, 1.5),
}
COST_PER_BYTE_TARGET = 1.1
TMPFS = Path("/dev/shm")


def shape_blank(ref, lng):
    # 20,000,000 blank lines in the language file, a small reference.
    ref.write(b"[S]\r\n" + b"".join(b"k%d=v\r\n" % i for i in range(100)))
    lng.write(b"[S]\r\n" + b"\n" * 20_000_000)


def shape_tiny(ref, lng):
    # 4,000,000 tiny keys, all present.
    body = b"[S]\n" + b"".join(b"k%d=v\n" % i for i in range(4_000_000))
    ref.write(body)
    lng.write(body)


def shape_sections(ref, lng):
    # A reference of 1,000,000 one-key sections; the language file lacks a tenth.
    ref.write(b"".join(b"[s%d]\nk=v\n" % i for i in range(1_000_000)))
    lng.write(b"".join(b"[s%d]\nk=v\n" % i for i in range(1_000_000) if i % 10))


def shape_duplicates(ref, lng):
    # 400,000 entries of 20 keys repeated, 1,000 reference keys.
    ref.write(b"[S]\n" + b"".join(b"key%d=value\n" % i for i in range(1_000)))
    lng.write(b"[S]\n" + b"".join(b"key%d=value\n" % (i % 20) for i in range(400_000)))


def shape_missing(ref, lng):
    # 90% of 1,000,000 reference keys missing from the language file.
    ref.write(b"[S]\n" + b"".join(b"key%d=value %d\n" % (i, i) for i in range(1_000_000)))
    lng.write(b"[S]\n" + b"".join(b"key%d=value %d\n" % (i, i)
                                   for i in range(1_000_000) if i % 10 == 0))


def shape_repeated(ref, lng):
    # [S] with 10,000 keys, then its header 100,000 times more.
    ref.write(b"[S]\n" + b"".join(b"key%d=value\n" % i for i in range(10_000)) +
              b"[S]\n" * 100_000)
    lng.write(b"[S]\n" + b"".join(b"key%d=value\n" % i for i in range(0, 10_000, 2)))


def one_section(keys, shuffled):
    """One section of `keys` keys; the language file lacks every tenth and
    holds the rest in the reference's order or shuffled."""
    def write(ref, lng):
        import random
        ref.write(b"[S]\n" + b"".join(b"key%d=value %d\n" % (i, i) for i in range(keys)))
        held = [i for i in range(keys) if i % 10]
        if shuffled:
            random.Random(1).shuffle(held)
        lng.write(b"[S]\n" + b"".join(b"key%d=text %d\n" % (i, i) for i in held))
    return write


# name: the writer of the reference and the one language file
SHAPES = {
    "section-250k": one_section(250_000, False),
    "section-2m": one_section(2_000_000, False),
    "section-250k-shuffled": one_section(250_000, True),
    "section-2m-shuffled": one_section(2_000_000, True),
    "blank": shape_blank,
    "tiny": shape_tiny,
    "sections": shape_sections,
    "duplicates": shape_duplicates,
    "missing": shape_missing,
    "repeated": shape_repeated,
}


def parse_args():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--sets", default="typical,large,huge",
                   help="comma-separated sets to run (default: all)")
    p.add_argument("--runs", type=int, default=5, help="runs per set; the median counts")
    p.add_argument("--seed", type=int, default=1, help="generator seed")
    p.add_argument("--build-dir", type=Path, default=REPO / "build" / "bench",
                   help="build tree holding the tool and the bench programs")
    p.add_argument("--data-dir", type=Path, default=REPO / "build" / "bench-data",
                   help="where the sets are generated and copied")
    p.add_argument("--keep-data", action="store_true",
                   help="leave the generated sets in place afterwards")
    p.add_argument("--tool", type=Path, help="the tool to time (default: the build tree's)")
    p.add_argument("--tmpfs", action="store_true",
                   help=f"generate and copy the data on {TMPFS} instead")
    p.add_argument("--orders", action="store_true",
                   help="run each set in creation order and in reverse creation order")
    p.add_argument("--workers", default="",
                   help="comma-separated numbers of passes to run together (default: the tool's)")
    p.add_argument("--callgrind", action="store_true",
                   help="count the tool's instructions on one set under callgrind instead")
    p.add_argument("--shapes", default="",
                   help=f"comma-separated file shapes to run instead of sets ({', '.join(SHAPES)})")
    args = p.parse_args()
    args.build_dir = args.build_dir.resolve()
    args.data_dir = args.data_dir.resolve()
    if args.tmpfs:
        args.data_dir = TMPFS / f"kelvoran-bench-{os.getpid()}"
    args.sets = [s for s in args.sets.split(",") if s]
    try:
        args.workers = [int(w) for w in args.workers.split(",") if w] or [None]
    except ValueError:
        p.error("--workers takes whole numbers")
    args.shapes = [s for s in args.shapes.split(",") if s]
    unknown_shapes = [s for s in args.shapes if s not in SHAPES]
    if unknown_shapes:
        p.error(f"unknown shape {', '.join(unknown_shapes)}; choose from {', '.join(SHAPES)}")
    unknown = [s for s in args.sets if s not in SETS]
    if unknown:
        p.error(f"unknown set {', '.join(unknown)}; choose from {', '.join(SETS)}")
    if args.runs < 1:
        p.error("--runs must be at least 1")
    return args


def program(build_dir, relative):
    path = (build_dir / relative).resolve()
    if not os.access(path, os.X_OK):
        sys.exit(f"run_bench: {path} is missing; build the bench preset first")
    return path


def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "unknown CPU"


def file_system_of(path):
    """(mount point, type, source) of the file system holding `path`."""
    path = os.path.realpath(path)
    best = ("/", "unknown", "unknown")
    try:
        with open("/proc/self/mountinfo") as f:
            for line in f:
                fields = line.split()
                mount = fields[4].replace("\\040", " ")
                rest = fields[fields.index("-") + 1:]
                inside = path == mount or path.startswith(mount.rstrip("/") + "/")
                if inside and len(mount) >= len(best[0]):
                    best = (mount, rest[0], rest[1])
    except (OSError, ValueError, IndexError):
        pass
    return best


def language_files(directory):
    return sorted(p for p in directory.iterdir() if p.name.lower().endswith(".lng"))


def fresh_copy(master, work, reverse=False):
    """A copy of `master`, its files created in name order or the reverse.

    In a fresh directory of a few files, and on tmpfs always, the directory
    search gives the files by when they were made, so the two orders are two
    orders of the tool's passes.
    """
    if work.exists():
        shutil.rmtree(work)
    work.mkdir(parents=True)
    for path in sorted(master.iterdir(), reverse=reverse):
        shutil.copyfile(path, work / path.name)
    os.sync()


def timed(tools, argv, cwd, output, report, env=None):
    """Wall time, peak resident bytes and exit status of one program run.

    The program runs under peak_memory, which forks it and takes its peak
    from wait4: a direct child of this interpreter would count the
    interpreter's own size in its peak (Linux keeps the peak of the image a
    child was forked from), so that no figure could fall below about 14 MB.
    """
    with open(output, "wb") as out:
        start = time.perf_counter()
        child = subprocess.Popen([str(tools["peak_memory"]), str(report)] + argv, cwd=cwd,
                                 stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                                 env=env)
        _, status, _ = os.wait4(child.pid, 0)
        elapsed = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    try:
        peak_kib, code = (int(x) for x in Path(report).read_text().split())
    except (OSError, ValueError):
        return elapsed, 0, child.returncode or -1
    Path(report).unlink()
    # ru_maxrss is in kibibytes on Linux.
    return elapsed, peak_kib * 1024, code


def fail(what, output):
    text = Path(output).read_text(errors="replace") if Path(output).exists() else ""
    sys.exit(f"run_bench: {what}\n{text}")


def tool_env(workers):
    env = dict(os.environ)
    env.pop("KELVORAN_WORKERS", None)
    if workers is not None:
        env["KELVORAN_WORKERS"] = str(workers)
    return env


def run_set(name, args, tools, reverse=False):
    """One result per entry of --workers, each timed beside the same floor
    runs, the tool's runs of each setting interleaved."""
    files, keys, disk_target, tmpfs_target = SETS[name]
    target = tmpfs_target if args.tmpfs else disk_target
    base = args.data_dir / name
    master, work = base / "master", base / "work"
    output, report = base / "output.txt", base / "peak.txt"
    if master.exists():
        shutil.rmtree(master)
    base.mkdir(parents=True, exist_ok=True)
    subprocess.run([str(tools["generate_set"]), "--files", str(files), "--keys", str(keys),
                    "--seed", str(args.seed), "--out", str(master)], check=True)

    sizes = {p.name: p.stat().st_size for p in language_files(master)}
    reference = sizes["custom.lng"]
    largest = max((s for n, s in sizes.items() if n != "custom.lng"), default=0)
    total = sum(sizes.values())
    bound = 2 * largest + 2 * reference + 16 * MIB

    tool_times = {w: [] for w in args.workers}
    peaks = {w: [] for w in args.workers}
    floor_times = []
    for run in range(args.runs):
        line = []
        for workers in args.workers:
            fresh_copy(master, work, reverse)
            # The tool works on the folder it is started from; a link to it
            # placed in the folder is enough.
            link = work / "kelvoran"
            link.symlink_to(tools["kelvoran"])
            seconds, peak, code = timed(tools, [str(link)], work, output, report,
                                        tool_env(workers))
            if code != 0 or output.stat().st_size != 0:
                fail(f"the tool ended with status {code} on the {name} set", output)
            if not (work / "Kelvoran.log").is_file() or (work / "Kelvoran.log").stat().st_size == 0:
                fail(f"the tool left no change log on the {name} set", output)
            tool_times[workers].append(seconds)
            peaks[workers].append(peak)
            label = "" if workers is None else f" ({workers} workers)"
            line.append(f"tool{label} {seconds:.3f} s, peak {peak / MIB:.1f} MiB")

        fresh_copy(master, work, reverse)
        floor_seconds, _, code = timed(tools, [str(tools["io_floor"]), str(work)], work, output,
                                       report)
        if code != 0:
            fail(f"the I/O floor ended with status {code} on the {name} set", output)
        floor_times.append(floor_seconds)
        print(f"  {name} run {run + 1}/{args.runs}: {'; '.join(line)}; "
              f"floor {floor_seconds:.3f} s", flush=True)

    shutil.rmtree(work)
    if not args.keep_data:
        shutil.rmtree(master)
    output.unlink(missing_ok=True)

    floor = statistics.median(floor_times)
    results = []
    for workers in args.workers:
        tool = statistics.median(tool_times[workers])
        results.append({
            "name": name + (" (reversed)" if reverse else ""), "files": files, "keys": keys,
            "target": target, "bytes": total, "workers": workers, "tool": tool, "floor": floor,
            "ratio": tool / floor, "peak": max(peaks[workers]), "bound": bound,
        })
    return results


def run_shapes(args, tools):
    """Each shape: one reference and one language file, the tool's time and
    its peak memory against 4 x (language file + reference) + 16 MiB."""
    rows = []
    for name in args.shapes:
        base = args.data_dir / f"shape-{name}"
        master, work = base / "master", base / "work"
        output, report = base / "output.txt", base / "peak.txt"
        shutil.rmtree(base, ignore_errors=True)
        master.mkdir(parents=True)
        with open(master / "custom.lng", "wb") as ref, open(master / "Shape.lng", "wb") as lng:
            SHAPES[name](ref, lng)
        ref_size = (master / "custom.lng").stat().st_size
        lng_size = (master / "Shape.lng").stat().st_size
        bound = 4 * (ref_size + lng_size) + 16 * MIB
        times, peaks = [], []
        for run in range(args.runs):
            fresh_copy(master, work)
            link = work / "kelvoran"
            link.symlink_to(tools["kelvoran"])
            seconds, peak, code = timed(tools, [str(link)], work, output, report)
            if code != 0 or output.stat().st_size != 0:
                fail(f"the tool ended with status {code} on the {name} shape", output)
            times.append(seconds)
            peaks.append(peak)
            print(f"  {name} run {run + 1}/{args.runs}: tool {seconds:.3f} s, "
                  f"peak {peak / MIB:.1f} MiB", flush=True)
        with open(master / "custom.lng", "rb") as f:
            lines = sum(1 for _ in f)
        with open(master / "Shape.lng", "rb") as f:
            lines += sum(1 for _ in f)
        shutil.rmtree(base)
        rows.append((name, (ref_size + lng_size) / 1e6, statistics.median(times), max(peaks),
                     bound, lines))
    if args.tmpfs:
        shutil.rmtree(args.data_dir, ignore_errors=True)
    print()
    print("| Shape | Data (MB) | Lines | Tool (ms) | ns a line | Peak memory (MiB) | Bound (MiB) |")
    print("|---|---:|---:|---:|---:|---:|---:|")
    for name, data, seconds, peak, bound, lines in rows:
        mark = "" if peak <= bound else " (over)"
        print(f"| {name} | {data:.1f} | {lines:,} | {seconds * 1000:.0f} "
              f"| {seconds * 1e9 / lines:.0f} | {peak / MIB:.1f}{mark} | {bound / MIB:.1f} |")


def run_callgrind(args, tools):
    """Instructions of one run of the tool on the callgrind set, in all and
    a line; the profile stays beside the data for callgrind_annotate."""
    valgrind = shutil.which("valgrind")
    if valgrind is None:
        sys.exit("run_bench: --callgrind needs valgrind")
    files, keys = CALLGRIND_SET
    base = args.data_dir / "callgrind"
    master, work = base / "master", base / "work"
    shutil.rmtree(base, ignore_errors=True)
    subprocess.run([str(tools["generate_set"]), "--files", str(files), "--keys", str(keys),
                    "--seed", str(args.seed), "--out", str(master)], check=True)
    lines = 0
    for path in language_files(master):
        with open(path, "rb") as f:
            lines += sum(1 for _ in f)
    fresh_copy(master, work)
    link = work / "kelvoran"
    link.symlink_to(tools["kelvoran"])
    profile = args.data_dir / "callgrind.out"
    # One pass at a time unless --workers says otherwise: the count is the
    # work a line, which passes that run together add a little to.
    workers = args.workers[0] if args.workers[0] is not None else 1
    run = subprocess.run([valgrind, "--tool=callgrind", f"--callgrind-out-file={profile}",
                          str(link)], cwd=work, stdin=subprocess.DEVNULL,
                         capture_output=True, text=True, env=tool_env(workers))
    if run.returncode != 0:
        sys.exit(f"run_bench: the tool under callgrind ended with status {run.returncode}\n"
                 + run.stderr)
    collected = [line for line in run.stderr.splitlines() if "Collected" in line]
    if not collected:
        sys.exit("run_bench: callgrind reported no count\n" + run.stderr)
    instructions = int(collected[-1].split(":")[-1].strip().replace(",", ""))
    shutil.rmtree(base)
    print(f"{files} translations of {keys:,} keys and the reference, {lines:,} lines: "
          f"{instructions:,} instructions, {instructions / lines:.0f} a line "
          f"(profile: {profile})")


def main():
    args = parse_args()
    tools = {
        "kelvoran": (args.tool.resolve() if args.tool
                     else program(args.build_dir, "reconciler/kelvoran")),
        "io_floor": program(args.build_dir, "bench/io_floor"),
        "generate_set": program(args.build_dir, "bench/generate_set"),
        "peak_memory": program(args.build_dir, "bench/peak_memory"),
    }
    args.data_dir.mkdir(parents=True, exist_ok=True)
    mount, fs_type, source = file_system_of(args.data_dir)
    same_disk = os.stat(args.data_dir).st_dev == os.stat(REPO).st_dev
    print(f"machine: {cpu_model()}, {os.cpu_count()} logical CPUs")
    print(f"data: {args.data_dir.resolve()} on {fs_type} {source} mounted at {mount}"
          f" ({'same' if same_disk else 'NOT the same'} file system as the working tree)")
    load = ", ".join(f"{x:.2f}" for x in os.getloadavg())
    print(f"runs per set: {args.runs}, median reported; seed {args.seed}; load average {load}",
          flush=True)

    if args.callgrind:
        run_callgrind(args, tools)
        return
    if args.shapes:
        run_shapes(args, tools)
        return
    results = []
    for name, reverse in [(n, r) for n in args.sets for r in ([False, True] if args.orders
                                                               else [False])]:
        files, keys, _, _ = SETS[name]
        print(f"{name}: {files} translations of {keys} keys", flush=True)
        for r in run_set(name, args, tools, reverse):
            results.append(r)
            label = "" if r["workers"] is None else f", {r['workers']} workers"
            print(f"{r['name']}{label}: tool {r['tool']:.3f} s, floor {r['floor']:.3f} s, "
                  f"tool/floor {r['ratio']:.2f} (target <= {r['target']}), "
                  f"peak {r['peak'] / MIB:.1f} MiB (bound {r['bound'] / MIB:.1f} MiB)",
                  flush=True)

    if args.tmpfs:
        shutil.rmtree(args.data_dir, ignore_errors=True)
    by_name = {r["name"]: r for r in results if r["workers"] == args.workers[0]}
    growth = None
    if "typical" in by_name and "large" in by_name:
        per_byte = {n: by_name[n]["tool"] / by_name[n]["bytes"] for n in ("typical", "large")}
        growth = per_byte["large"] / per_byte["typical"]
        print(f"cost per byte, large / typical: {growth:.2f} "
              f"(target <= {COST_PER_BYTE_TARGET})")

    print()
    print("| Set | Files x keys | Data (MB) | Workers | Tool (s) | I/O floor (s) | Tool / floor "
          "| Peak memory (MiB) | Bound (MiB) |")
    print("|---|---|---:|---:|---:|---:|---:|---:|---:|")
    for r in results:
        ratio_mark = "" if r["ratio"] <= r["target"] else " (missed)"
        mem_mark = "" if r["peak"] <= r["bound"] else " (over)"
        workers = "default" if r["workers"] is None else r["workers"]
        print(f"| {r['name']} | {r['files']} x {r['keys']:,} | {r['bytes'] / 1e6:.1f} | {workers} "
              f"| {r['tool']:.3f} | {r['floor']:.3f} "
              f"| {r['ratio']:.2f} (<= {r['target']}){ratio_mark} "
              f"| {r['peak'] / MIB:.1f}{mem_mark} | {r['bound'] / MIB:.1f} |")
    if growth is not None:
        mark = "" if growth <= COST_PER_BYTE_TARGET else " (missed)"
        print()
        print(f"Cost per byte, large set / typical set: {growth:.2f} "
              f"(<= {COST_PER_BYTE_TARGET}){mark}.")
    print()
    print(f"Measured on {cpu_model()} ({os.cpu_count()} logical CPUs), data on {fs_type}, "
          f"median of {args.runs} run{'s' if args.runs != 1 else ''}.")


if __name__ == "__main__":
    main()
