#!/usr/bin/env python3
"""Runs the real tool on every scenario of scenarios.py, and on the bundled
examples, each in a scratch directory, and checks the exit status, standard
output, the change log byte for byte and every file afterwards."""

import argparse
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from scenarios import DIR, SCENARIOS, SOCKET, Sparse  # noqa: E402

REFERENCE = b"custom.lng"


class Mismatch(Exception):
    pass


def language_names(folder):
    """The language files of `folder` in the order the system lists them."""
    return [n for n in os.listdir(os.fsencode(folder))
            if n.lower().endswith(b".lng") and n.lower() != REFERENCE]


def log_bytes(order, blocks):
    return b"".join(b"\r\n### " + name + b"\r\n" + b"".join(l + b"\r\n" for l in blocks[name])
                    for name in order)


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
        else:
            with open(path, "wb") as f:
                f.write(content)


def snapshot(folder, skip):
    state = {}
    for name in os.listdir(os.fsencode(folder)):
        path = os.path.join(os.fsencode(folder), name)
        if name in skip:
            continue
        if os.path.isdir(path):
            state[name] = DIR
        elif not os.path.isfile(path):
            state[name] = SOCKET
        elif os.path.getsize(path) > 1 << 30:
            state[name] = Sparse(os.path.getsize(path))  # compared by size alone
        else:
            state[name] = open(path, "rb").read()
    return state


def windows_path(path):
    """`path` as a Windows program under Wine names it: drive Z: is the root."""
    return "Z:" + path.replace("/", "\\")


class Runner:
    def __init__(self, args):
        self.tool = os.path.abspath(args.tool)
        self.dump = os.path.abspath(args.dump)
        self.wine = args.wine
        self.tool_name = os.path.basename(self.tool).encode()

    def command(self, program, args):
        return self.command_of(os.path.join(program, self.tool_name.decode()), args)

    def command_of(self, executable, args):
        return (["wine", executable] if self.wine else [executable]) + list(args)

    def language_names(self, folder):
        """Under Wine the system's search has its own order (sorted), so the
        expected order is what that search lists, asked through cmd's dir."""
        if not self.wine:
            return language_names(folder)
        result = subprocess.run(["wine", "cmd", "/c", "dir", "/b", "/a",
                                 windows_path(folder) + "*.lng"],
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        return [n for n in result.stdout.split(b"\r\n") if n and n.lower() != REFERENCE]

    def same_file(self, actual, expected, rewritten):
        """Byte for byte; but Wine's profile functions rewrite a whole file on
        every write, so under Wine a file the run writes to is compared as
        those functions read it back."""
        if actual == expected:
            return True
        return self.wine and rewritten and self.read_back(actual) == self.read_back(expected)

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

    def run(self, scenario, root):
        program = os.path.join(root, "lang") + os.sep
        elsewhere = os.path.join(root, "work") + os.sep
        os.mkdir(program)
        os.mkdir(elsewhere)
        write_tree(program, scenario["files"])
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
        skip = {self.tool_name, b"Kelvoran.log"}
        before = snapshot(program, skip)
        order = self.language_names(program)

        prefix = []
        for name in scenario.get("read_only", []):
            os.chmod(os.path.join(program, name), 0o444)
        if scenario.get("unprivileged") and os.geteuid() == 0:
            for dirpath, dirnames, filenames in os.walk(root):
                os.chmod(dirpath, 0o777)
                for f in filenames:
                    if f not in scenario.get("read_only", []):
                        os.chmod(os.path.join(dirpath, f), 0o777)
            prefix = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
        for place, mode in scenario.get("modes", {}).items():
            os.chmod(program if place == "program" else cwd, mode)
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
        env = None
        if scenario.get("launch") == "path":
            # Started by name alone, found on PATH as a shell finds it.
            command = [self.tool_name.decode()] + list(scenario.get("args", []))
            env = dict(os.environ, PATH=program + os.pathsep + os.environ.get("PATH", ""))
        try:
            result = subprocess.run(prefix + command, executable=executable, cwd=cwd, env=env,
                                    stdin=subprocess.DEVNULL, stdout=stdout,
                                    stderr=subprocess.PIPE, timeout=120)
        finally:
            if stdout != subprocess.PIPE:
                os.close(stdout)
        for place in scenario.get("modes", {}):
            os.chmod(program if place == "program" else cwd, 0o777)
        self.check_outcome(scenario, result, program, cwd)
        self.check_log(scenario, log_path, order)
        self.check_files(scenario, program, before, order, skip)
        if scenario.get("forged_argv0") and snapshot(other, set()) != {
                os.fsencode(k): v for k, v in scenario["files"].items()}:
            raise Mismatch("the folder named by argv[0] was changed")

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
        expected = scenario["stdout"].format(program=shown(program), cwd=shown(cwd.rstrip(os.sep)),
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
            elif os.path.exists(log_path):
                raise Mismatch("a failed run wrote a change log")
            return
        actual = open(log_path, "rb").read()
        expected = log_bytes(order, scenario["log"])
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
            elif not self.same_file(content, expected, name in changed and name not in unreached):
                raise Mismatch(f"{name!r}\n  got      {content!r}\n  expected {expected!r}")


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
    args = parser.parse_args()
    runner = Runner(args)
    scenarios = dict(SCENARIOS)
    if args.examples:
        scenarios["the bundled examples"] = examples_scenario(args.examples)
    passed = failed = skipped = 0
    for title, scenario in scenarios.items():
        scenario = dict(scenario)
        if args.wine and "log_wine" in scenario:
            scenario["log"] = scenario["log_wine"]
        scenario["log"] = {os.fsencode(k): v for k, v in scenario["log"].items()}
        if (args.wine and scenario.get("posix_only")) or (
                scenario.get("unprivileged") and os.geteuid() == 0 and not shutil.which("setpriv")):
            skipped += 1
            print(f"SKIP {title}")
            continue
        root = tempfile.mkdtemp(prefix="kelvoran-e2e-")
        try:
            runner.run(scenario, root)
            passed += 1
            print(f"ok   {title}")
        except Mismatch as e:
            failed += 1
            print(f"FAIL {title}: {e}")
        except Exception:
            failed += 1
            print(f"FAIL {title}:\n{traceback.format_exc()}")
        finally:
            shutil.rmtree(root, ignore_errors=True)
    print(f"{passed} passed, {failed} failed, {skipped} skipped")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
