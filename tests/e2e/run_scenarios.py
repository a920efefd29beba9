#!/usr/bin/env python3
"""Runs the real tool on every scenario of scenarios.py, and on the bundled
examples, each in a scratch directory, and checks the exit status, standard
output, the change log byte for byte and every file afterwards."""

import argparse
import hashlib
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from scenarios import DIR, SCENARIOS, SOCKET, Sparse, Symlink  # noqa: E402

REFERENCE = b"custom.lng"


class Mismatch(Exception):
    pass


class Skipped(Exception):
    pass


def for_build(scenario, wine):
    """The scenario as one build must meet it: under Wine every key K_wine
    stands in for K (an `after_wine` gives files as Wine writes them, byte
    for byte)."""
    scenario = dict(scenario)
    if wine:
        for key in [k for k in scenario if k.endswith("_wine")]:
            scenario[key[:-len("_wine")]] = scenario.pop(key)
            if key == "after_wine":
                scenario["exact"] = True
    return scenario


def language_names(folder):
    """The language files of `folder` in the order the system lists them."""
    return [n for n in os.listdir(os.fsencode(folder))
            if n.lower().endswith(b".lng") and n.lower() != REFERENCE]


def log_bytes(order, blocks, shown=lambda name: name):
    return b"".join(b"\r\n### " + shown(name) + b"\r\n" +
                    b"".join(l + b"\r\n" for l in blocks[name]) for name in order)


def write_tree(folder, files):
    for name, content in files.items():
        path = os.path.join(os.fsencode(folder), os.fsencode(name))
        if content is DIR:
            os.mkdir(path)
        elif content is SOCKET:
            with socket.socket(socket.AF_UNIX) as s:
                s.bind(path)
        elif isinstance(content, Sparse):
            with open(path, "wb") as f:
                f.truncate(content.size)
        elif isinstance(content, Symlink):
            os.symlink(content.target, path)
        else:
            with open(path, "wb") as f:
                f.write(content)


# Files past this size are compared by their SHA-256 digest, not held.
LARGE = 16 << 20
LOADER = "/lib64/ld-linux-x86-64.so.2"


def digest(path):
    sha = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            sha.update(block)
    return ("sha256", sha.hexdigest())


def snapshot(folder, skip):
    state = {}
    for name in os.listdir(os.fsencode(folder)):
        path = os.path.join(os.fsencode(folder), name)
        if name in skip:
            continue
        if os.path.islink(path):
            state[name] = Symlink(os.fsdecode(os.readlink(path)))
        elif os.path.isdir(path):
            state[name] = DIR
        elif not os.path.isfile(path):
            state[name] = SOCKET
        elif os.stat(path).st_blocks * 512 < os.path.getsize(path) // 2:
            state[name] = Sparse(os.path.getsize(path))  # mostly holes: its size tells
        elif os.path.getsize(path) > LARGE:
            state[name] = digest(path)
        else:
            state[name] = open(path, "rb").read()
    return state


def write_large(path, size):
    """A language file of at least `size` bytes: one section of numbered
    keys, written without holding it."""
    block = b"".join(b"Key%08d=A translated text of an ordinary length\r\n" % i
                     for i in range(1000))
    with open(path, "wb") as f:
        f.write(b"[Big]\r\n")
        for _ in range(-(-size // len(block))):
            f.write(block)


def temporary(name):
    """A temporary file a run may leave when it is killed: never named like a
    language file."""
    return not name.lower().endswith(b".lng")


def windows_path(path):
    """`path` as a Windows program under Wine names it: drive Z: is the root."""
    return "Z:" + path.replace("/", "\\")


class Runner:
    def __init__(self, args):
        self.tool = os.path.abspath(args.tool)
        self.dump = os.path.abspath(args.dump)
        self.wine = args.wine
        self.tool_name = os.path.basename(self.tool).encode()
        self.home = None
        self.mounts = []

    def command(self, program, args):
        return self.command_of(os.path.join(program, self.tool_name.decode()), args)

    def unprivileged_home(self):
        """A home, and in it a Wine prefix, of the unprivileged user's own,
        made at the first run that needs it and gone with the runner."""
        if self.home is None:
            self.home = tempfile.mkdtemp(prefix="kelvoran-nobody-")
            os.chmod(self.home, 0o755)
            os.chown(self.home, 65534, 65534)
        return self.home

    def command_of(self, executable, args):
        return (["wine", executable] if self.wine else [executable]) + list(args)

    def language_names(self, folder):
        """Under Wine the system's search has its own order (sorted), so the
        expected order is what that search lists, asked through cmd's dir in
        UTF-16 (/u), so that every name comes whole. That search also matches
        short names ("a.lng~" for "*.lng"); the tool keeps, as the Linux
        build does, only names that end in ".lng"."""
        if not self.wine:
            return language_names(folder)
        with tempfile.TemporaryDirectory(prefix="kelvoran-dir-") as scratch:
            # cmd cannot take a long path; a short link to the folder lists it.
            link = os.path.join(scratch, "f")
            os.symlink(folder, link)
            result = subprocess.run(["wine", "cmd", "/u", "/c", "dir", "/b", "/a",
                                     windows_path(link) + "\\*.lng"],
                                    stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        names = [os.fsencode(n) for n in result.stdout.decode("utf-16-le").split("\r\n")]
        return [n for n in names
                if n.lower().endswith(b".lng") and n.lower() != REFERENCE]

    def log_name(self, scenario, name):
        """The name a log header shows: under Wine, in the code page where
        that holds it, and otherwise as UTF-8."""
        if not self.wine:
            return name
        given = {os.fsencode(k): v for k, v in scenario.get("log_names", {}).items()}
        if name in given:
            return given[name]
        try:
            return os.fsdecode(name).encode("cp1252")
        except UnicodeEncodeError:
            return name  # as UTF-8, as the Linux build logs it

    def same_file(self, actual, expected, rewritten, exact=False):
        """Byte for byte; but Wine's profile functions rewrite a whole file on
        every write, so under Wine a file the run writes to is compared as
        those functions read it back, unless the scenario gives its bytes as
        Wine writes them (`exact`)."""
        if actual == expected:
            return True
        if isinstance(actual, (tuple, Symlink)) or isinstance(expected, (tuple, Symlink)):
            return False
        return (self.wine and rewritten and not exact
                and self.read_back(actual) == self.read_back(expected))

    def read_back(self, content):
        """Every section, key and value of `content` as the dump tool reads it."""
        with tempfile.TemporaryDirectory(prefix="kelvoran-dump-") as scratch:
            path = os.path.join(scratch, "file.lng")
            with open(path, "wb") as f:
                f.write(content)
            result = subprocess.run(self.command_of(self.dump, [windows_path(path)]),
                                    stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        if result.returncode != 0:
            raise Mismatch(f"the dump tool failed: {result.stdout!r}")
        return result.stdout

    def program_folder(self, scenario, root):
        """The program's folder: `folder` names it; `folder_length` nests it
        until its full Windows name has at least that many characters."""
        parent = root
        wanted = scenario.get("folder_length", 0)
        name = scenario.get("folder", "lang")
        while len(windows_path(os.path.join(parent, name)) + "\\") < wanted:
            step = min(100, wanted - len(windows_path(os.path.join(parent, name))))
            parent = os.path.join(parent, "d" * max(step, 1))
        os.makedirs(parent, exist_ok=True)
        return os.path.join(parent, name) + os.sep

    def mount_small_disk(self, scenario, program):
        """A tmpfs as the program folder, sized to leave `free_bytes` once
        the files and the tool are in it. False when mounting is refused."""
        page = 4096
        sizes = [os.path.getsize(self.tool)] + [
            len(c) for c in scenario["files"].values() if c is not DIR]
        if "old_log" in scenario and scenario.get("cwd") != "elsewhere":
            sizes.append(len(scenario["old_log"]))
        used = sum(-(-n // page) * page for n in sizes)
        size = used + -(-scenario["free_bytes"] // page) * page
        result = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", program],
                                stdin=subprocess.DEVNULL, capture_output=True)
        return result.returncode == 0

    def run(self, scenario, root):
        program = self.program_folder(scenario, root)
        elsewhere = os.path.join(root, "work") + os.sep
        os.mkdir(program)
        os.mkdir(elsewhere)
        if "free_bytes" in scenario:
            if not self.mount_small_disk(scenario, program):
                raise Skipped("a tmpfs cannot be mounted here")
            self.mounts.append(program)
        write_tree(program, scenario["files"])
        for name, size in scenario.get("large_files", {}).items():
            write_large(os.path.join(os.fsencode(program), os.fsencode(name)), size)
        if scenario.get("launch") in ("symlink", "path"):
            os.mkdir(os.path.join(root, "bin"))
            shutil.copy2(self.tool, os.path.join(root, "bin"))
            os.symlink(os.path.join(root, "bin", self.tool_name.decode()),
                       os.path.join(program, self.tool_name.decode()))
        else:
            shutil.copy2(self.tool, program)
        other = os.path.join(root, "other") + os.sep
        if scenario.get("forged_argv0"):
            # A folder that holds no executable, named as the program's own.
            os.mkdir(other)
            write_tree(other, scenario["files"])
        cwd = elsewhere if scenario.get("cwd") == "elsewhere" else program
        log_path = os.path.join(cwd, "Kelvoran.log")
        if scenario.get("log_is_directory"):
            os.mkdir(log_path)
        elif "old_log" in scenario:
            with open(log_path, "wb") as f:
                f.write(scenario["old_log"])
            if scenario.get("old_log_read_only"):
                os.chmod(log_path, 0o444)
        skip = {self.tool_name, b"Kelvoran.log"}
        before = snapshot(program, skip)
        order = self.language_names(program)

        prefix = []
        for name in scenario.get("read_only", []):
            os.chmod(os.path.join(program, name), 0o444)
        for name, mode in scenario.get("file_modes", {}).items():
            os.chmod(os.path.join(program, name), mode)
        if scenario.get("unprivileged") and os.geteuid() == 0:
            for dirpath, dirnames, filenames in os.walk(root):
                os.chmod(dirpath, 0o777)
                for f in filenames:
                    if f not in scenario.get("read_only", []):
                        os.chmod(os.path.join(dirpath, f), 0o777)
            prefix = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
            if self.wine:
                # Wine runs only in a prefix of the user's own.
                prefix += ["env", "HOME=" + self.unprivileged_home(),
                           "WINEPREFIX=" + os.path.join(self.unprivileged_home(), "prefix")]
        for place, mode in scenario.get("modes", {}).items():
            os.chmod(program if place == "program" else cwd, mode)
        # Again: the unprivileged user's files were opened to all above.
        for name, mode in scenario.get("file_modes", {}).items():
            os.chmod(os.path.join(program, name), mode)
        command = self.command(program, scenario.get("args", []))
        executable = None
        if scenario.get("forged_argv0"):
            executable = command[0]
            command = [os.path.join(other, self.tool_name.decode())] + command[1:]
        stdout = subprocess.PIPE
        if scenario.get("stdout_closed"):
            # Nobody reads the report: the pipe's reading end is gone.
            read_end, stdout = os.pipe()
            os.close(read_end)
        if scenario.get("launch") == "loader":
            # Through the dynamic loader, which the system then takes for the
            # executable.
            command = [LOADER] + command
        env = None
        if scenario.get("launch") == "path":
            # Started by name alone, found on PATH as a shell finds it.
            command = [self.tool_name.decode()] + list(scenario.get("args", []))
            env = dict(os.environ, PATH=program + os.pathsep + os.environ.get("PATH", ""))
        started = time.monotonic()
        try:
            result = subprocess.run(prefix + command, executable=executable, cwd=cwd, env=env,
                                    stdin=subprocess.DEVNULL, stdout=stdout,
                                    stderr=subprocess.PIPE, timeout=600)
        finally:
            if stdout != subprocess.PIPE:
                os.close(stdout)
        duration = time.monotonic() - started
        for place in scenario.get("modes", {}):
            os.chmod(program if place == "program" else cwd, 0o777)
        self.check_outcome(scenario, result, program, cwd)
        self.check_log(scenario, log_path, order)
        self.check_files(scenario, program, before, order, skip)
        for name, mode in scenario.get("file_modes", {}).items():
            kept = scenario.get("kept_bits", 0o7777)
            now = os.stat(os.path.join(program, name)).st_mode & 0o7777
            if now & kept != mode & kept:
                raise Mismatch(f"{name} has mode {now:o}, expected {mode:o} (bits {kept:o})")
        if scenario.get("forged_argv0") and snapshot(other, set()) != {
                os.fsencode(k): v for k, v in scenario["files"].items()}:
            raise Mismatch("the folder named by argv[0] was changed")
        if "kills" in scenario:
            self.kill_during_runs(scenario, root, program, cwd, before, duration,
                                  snapshot(program, skip),
                                  open(log_path, "rb").read() if os.path.exists(log_path) else None)

    def kill_during_runs(self, scenario, root, program, cwd, before, duration, done, new_log):
        """Starts the run again and again on the folder as it was, each time
        killed (SIGKILL) at a moment further into it, spread from its start
        to half as long again as the first run took (later runs may take
        longer, and some should finish); after each kill every
        language file is as it was or as the complete run left it, the log is
        the earlier one or the new one, and nothing else is left but
        temporary files that no search for language files finds."""
        log_path = os.path.join(cwd, "Kelvoran.log")
        skip = {self.tool_name, b"Kelvoran.log"}
        count = scenario["kills"]
        outcomes = {"old": 0, "new": 0, "temporaries": 0}
        for i in range(count):
            for name in os.listdir(os.fsencode(program)):
                path = os.path.join(os.fsencode(program), name)
                if name != self.tool_name:
                    shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)
            write_tree(program, scenario["files"])
            if "old_log" in scenario:
                with open(log_path, "wb") as f:
                    f.write(scenario["old_log"])
            elif os.path.exists(log_path):
                os.remove(log_path)
            process = subprocess.Popen(self.command(program, scenario.get("args", [])), cwd=cwd,
                                       stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                       stderr=subprocess.DEVNULL)
            time.sleep(duration * 1.5 * i / max(count - 1, 1))
            process.send_signal(signal.SIGKILL)
            out, _ = process.communicate(timeout=600)
            context = f"kill {i + 1} of {count}"
            if process.returncode not in (-signal.SIGKILL, 0) or (process.returncode == 0 and out):
                raise Mismatch(f"{context}: the run ended with {process.returncode}: {out!r}")
            state = snapshot(program, skip)
            for name, content in state.items():
                if name in before:
                    changing = done.get(name) != before[name]
                    if content == before[name]:
                        outcomes["old"] += changing
                    elif content == done.get(name):
                        outcomes["new"] += 1
                    else:
                        raise Mismatch(f"{context}: {name!r} is neither as it was nor as the "
                                       f"complete run left it: {content[:200]!r}")
                elif temporary(name):
                    outcomes["temporaries"] += 1
                else:
                    raise Mismatch(f"{context}: left {name!r}")
            for name in before:
                if name not in state:
                    raise Mismatch(f"{context}: {name!r} is gone")
            log = open(log_path, "rb").read() if os.path.exists(log_path) else None
            if log not in (scenario.get("old_log"), new_log):
                raise Mismatch(f"{context}: the change log is neither the earlier nor the new one")
        print(f"     {count} kills: language files left as they were {outcomes['old']} times, "
              f"as the complete run left them {outcomes['new']} times; "
              f"{outcomes['temporaries']} temporary files left behind")

    def check_outcome(self, scenario, result, program, cwd):
        status = scenario.get("status", 0)
        out = (result.stdout or b"").decode("utf-8", "replace")
        if result.returncode != status:
            raise Mismatch(f"exit status {result.returncode}, expected {status}; stdout {out!r}")
        if scenario.get("stdout_closed"):
            return
        if status == 0:
            if out:
                raise Mismatch(f"output on success: {out!r}")
            return
        lines = out.splitlines()
        shown = windows_path if self.wine else (lambda path: path)
        parts = scenario["stdout"]
        for part in [parts] if isinstance(parts, str) else parts:
            expected = part.format(program=shown(program), cwd=shown(cwd.rstrip(os.sep)),
                                   program_folder=shown(program.rstrip(os.sep)))
            if len(lines) != 1 or expected not in lines[0]:
                raise Mismatch(f"stdout {out!r}, expected one line holding {expected!r}")

    def check_log(self, scenario, log_path, order):
        if scenario.get("status", 0) != 0:
            if scenario.get("log_is_directory"):
                if not os.path.isdir(log_path):
                    raise Mismatch("the change log's place was changed")
            elif "old_log" in scenario:
                if open(log_path, "rb").read() != scenario["old_log"]:
                    raise Mismatch("the earlier change log was not kept")
                if scenario.get("old_log_read_only") and os.stat(log_path).st_mode & 0o222:
                    raise Mismatch("the read-only change log became writable")
            elif os.path.exists(log_path):
                raise Mismatch("a failed run wrote a change log")
            return
        actual = open(log_path, "rb").read()
        expected = log_bytes(order, scenario["log"], lambda n: self.log_name(scenario, n))
        if actual != expected:
            raise Mismatch(f"change log\n  got      {actual!r}\n  expected {expected!r}")

    def check_files(self, scenario, program, before, order, skip):
        after = snapshot(program, skip)
        if set(after) != set(before):
            raise Mismatch(f"files came or went: {sorted(set(after) ^ set(before))}")
        fails_at = scenario.get("fails_at")
        unreached = set()
        if fails_at is not None:
            unreached = set(order[order.index(fails_at.encode()):])
        changed = {os.fsencode(k): v for k, v in scenario.get("after", {}).items()}
        for name, content in after.items():
            expected = before[name] if name in unreached else changed.get(name, before[name])
            if content is DIR or expected is DIR:
                if content is not expected:
                    raise Mismatch(f"{name!r} changed its kind")
            elif not self.same_file(content, expected, name in changed and name not in unreached,
                                    scenario.get("exact", False)):
                raise Mismatch(f"{name!r}\n  got      {content[:2000]!r}\n"
                               f"  expected {expected[:2000]!r}")


def check_crash(runner, probe):
    """The probe crashes with the tool's handlers in place, having registered
    a temporary file as the store does."""
    with tempfile.TemporaryDirectory(prefix="kelvoran-crash-") as scratch:
        leftover = os.path.join(scratch, "~kelvoran-probe.tmp")
        open(leftover, "wb").close()
        result = subprocess.run(runner.command_of(probe, [windows_path(leftover)]), cwd=scratch,
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        out = result.stdout.decode("utf-8", "replace")
        if result.returncode != 1:
            raise Mismatch(f"exit status {result.returncode}; stdout {out!r}")
        lines = out.splitlines()
        if len(lines) != 1 or not lines[0].startswith("Internal error: exception C0000005 at "):
            raise Mismatch(f"stdout {out!r}, expected one line of an internal error")
        if os.path.exists(leftover):
            raise Mismatch("the registered temporary file was left")


def examples_scenario(folder):
    """The bundled example set as a scenario: input/ and expected/."""
    def read_tree(sub):
        d = os.path.join(folder, sub)
        return {n: open(os.path.join(d, n), "rb").read() for n in os.listdir(d)}
    files = read_tree("input")
    expected = read_tree("expected")
    blocks, name = {}, None
    for line in expected.pop("Kelvoran.log").split(b"\r\n")[:-1]:
        if line.startswith(b"### "):
            name = line[4:]
            blocks[name] = []
        elif line and name is not None:
            blocks[name].append(line)
    return {"files": files, "log": blocks, "after": expected}


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--dump", required=True)
    parser.add_argument("--examples")
    parser.add_argument("--wine", action="store_true")
    parser.add_argument("--only", help="run only the scenarios whose title holds this text")
    parser.add_argument("--crash-probe", help="the Windows build's crash probe, to run under Wine")
    args = parser.parse_args()
    runner = Runner(args)
    scenarios = dict(SCENARIOS)
    if args.examples:
        scenarios["the bundled examples"] = examples_scenario(args.examples)
    passed = failed = skipped = 0
    for title, scenario in scenarios.items():
        if args.only and args.only not in title:
            continue
        scenario = for_build(scenario, args.wine)
        scenario["log"] = {os.fsencode(k): v for k, v in scenario["log"].items()}
        if (args.wine and scenario.get("posix_only")) or (
                not args.wine and scenario.get("windows_only")) or (
                scenario.get("unprivileged") and os.geteuid() == 0 and not shutil.which("setpriv")) or (
                scenario.get("launch") == "loader" and not os.path.exists(LOADER)):
            skipped += 1
            print(f"SKIP {title}")
            continue
        root = tempfile.mkdtemp(prefix="kelvoran-e2e-")
        try:
            runner.run(scenario, root)
            passed += 1
            print(f"ok   {title}", flush=True)
        except Skipped as e:
            skipped += 1
            print(f"SKIP {title} ({e})")
        except Mismatch as e:
            failed += 1
            print(f"FAIL {title}: {e}")
        except Exception:
            failed += 1
            print(f"FAIL {title}:\n{traceback.format_exc()}")
        finally:
            for mount in reversed(runner.mounts):
                if subprocess.run(["umount", mount], capture_output=True).returncode != 0:
                    subprocess.run(["umount", "-l", mount], capture_output=True)
            runner.mounts.clear()
            shutil.rmtree(root, ignore_errors=True)
    if args.crash_probe and not args.only:
        title = "a crash inside a system call prints one line, exits 1 and leaves no temporary"
        try:
            check_crash(runner, os.path.abspath(args.crash_probe))
            passed += 1
            print(f"ok   {title}")
        except Mismatch as e:
            failed += 1
            print(f"FAIL {title}: {e}")
    if runner.home is not None:
        shutil.rmtree(runner.home, ignore_errors=True)
    print(f"{passed} passed, {failed} failed, {skipped} skipped")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
