"""What the robustness tests share: a generated language set, running the
tool on a folder, and the checks that a folder is in one of its two
allowed states (as it was, or as a complete run makes it)."""

import fnmatch
import os
import random
import shutil
import subprocess
import sys

TOOL_LINK = "kelvoran"
LOG = "Kelvoran.log"


class TestFailure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise TestFailure(message)


def make_set(folder, files, sections, keys, seed=1):
    """Writes custom.lng and `files` language files that each need a
    different mix of additions and deletions, in several line-end styles and
    encodings; a few need no change at all. Returns the names written."""
    rng = random.Random(seed)
    os.makedirs(folder, exist_ok=True)
    reference = []
    for s in range(sections):
        reference.append((f"Section{s}", [(f"Key{s}_{k}", f"Text {s}.{k} \xe9") for k in range(keys)]))

    def render(content, eol):
        out = []
        for name, entries in content:
            out.append(f"[{name}]")
            out.extend(f"{k}={v}" for k, v in entries)
            out.append("")
        return eol.join(out) + eol

    write_bytes(os.path.join(folder, "custom.lng"), render(reference, "\r\n").encode("cp1252"))
    styles = [("\r\n", "cp1252"), ("\n", "cp1252"), ("\r", "cp1252"), ("\r\n", "utf-16"),
              ("\r\n", "utf-8-sig"), ("\r\n", "unchanged")]
    names = []
    for f in range(files):
        eol, encoding = styles[f % len(styles)]
        content = []
        for name, entries in reference:
            if encoding != "unchanged" and rng.random() < 0.05:
                continue  # the whole section is added
            kept = []
            for k, v in entries:
                if encoding != "unchanged" and rng.random() < 0.15:
                    continue  # the key is added
                kept.append((k.upper() if rng.random() < 0.1 else k, "Translated " + v))
                if encoding != "unchanged" and rng.random() < 0.1:
                    kept.append((f"Old{rng.randrange(1 << 30)}", "surplus"))
            content.append((name, kept))
        content.append((f"OnlyHere{f}", [("Kept", "never visited")]))
        text = "; translation " + str(f) + eol + render(content, eol)
        data = text.encode("cp1252" if encoding == "unchanged" else encoding)
        name = f"Lang{f:03d}.lng"
        write_bytes(os.path.join(folder, name), data)
        names.append(name)
    # A language file reached through a link: saved at the target, the link kept.
    target = "linked-translation.txt"
    shutil.copyfile(os.path.join(folder, names[0]), os.path.join(folder, target))
    os.symlink(target, os.path.join(folder, "Linked.lng"))
    return names


def write_bytes(path, data, mode=None):
    with open(path, "wb") as f:
        f.write(data)
    if mode is not None:
        os.chmod(path, mode)


def copy_folder(source, target):
    """A copy of the folder's files with their modes, in a fresh directory,
    plus the link to the tool that makes the tool work on that folder."""
    if os.path.lexists(target):
        shutil.rmtree(target)
    os.makedirs(target)
    for name in sorted(os.listdir(source)):
        if name == TOOL_LINK:
            continue
        from_path, to_path = os.path.join(source, name), os.path.join(target, name)
        if os.path.isdir(from_path) and not os.path.islink(from_path):
            os.mkdir(to_path)
            continue
        shutil.copy2(from_path, to_path, follow_symlinks=False)
        if os.geteuid() == 0:
            st = os.lstat(from_path)
            os.chown(to_path, st.st_uid, st.st_gid, follow_symlinks=False)
    return target


def link_tool(folder, tool):
    link = os.path.join(folder, TOOL_LINK)
    if not os.path.lexists(link):
        os.symlink(os.path.abspath(tool), link)
    return link


def run_tool(folder, tool, env=None, timeout=600, args=()):
    """Runs the tool on `folder` (also the working directory, so the change
    log lands there). Returns (status, stdout bytes, stderr bytes)."""
    link = link_tool(folder, tool)
    process = subprocess.run([link, *args], cwd=folder, env=env, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, timeout=timeout)
    check_no_crash(process.returncode, process.stderr)
    return process.returncode, process.stdout, process.stderr


def check_no_crash(status, stderr):
    check(status >= 0, f"the tool died of signal {-status}")
    check(b"Sanitizer" not in stderr and b"runtime error" not in stderr,
          "a sanitizer reported:\n" + stderr.decode(errors="replace")[-4000:])
    check(status in (0, 1), f"exit status {status}")


def snapshot(folder):
    """Every entry of the folder: bytes for files, ("dir",) and ("link", to)."""
    state = {}
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        if name == TOOL_LINK:
            continue
        if os.path.islink(path):
            state[name] = ("link", os.readlink(path))
        elif os.path.isdir(path):
            state[name] = ("dir",)
        else:
            with open(path, "rb") as f:
                state[name] = f.read()
    return state


def modes(folder):
    return {n: os.lstat(os.path.join(folder, n)).st_mode for n in os.listdir(folder)
            if n != TOOL_LINK}


def content(state, name):
    """The bytes of a file of the folder, through a link inside it."""
    entry = state.get(name)
    if isinstance(entry, tuple) and entry[0] == "link":
        return state.get(entry[1])
    return entry


def language_names(state):
    return [n for n in state if n != LOG and isinstance(state[n], bytes)
            and fnmatch.fnmatch(n.lower(), "*.lng")]


def log_blocks(log):
    """The change log split per language file: {file header line: lines}."""
    check(log == b"" or log.startswith(b"\r\n"), "the change log does not begin with CR LF")
    check(log == b"" or log.endswith(b"\r\n"), "the change log does not end with CR LF")
    lines = log.split(b"\r\n")[:-1] if log else []
    blocks = {}
    current = None
    for i, line in enumerate(lines):
        if line == b"" and i + 1 < len(lines) and lines[i + 1].startswith(b"### "):
            current = None
            continue
        if current is None:
            check(line.startswith(b"### "), f"change log line {i} out of place: {line[:80]!r}")
            current = line
            check(current not in blocks, f"file listed twice in the change log: {line!r}")
            blocks[current] = []
        else:
            blocks[current].append(line)
    return blocks


def check_allowed_state(state, original, reconciled, earlier_log, new_log, context):
    """Each language file as it was or as reconciled, no stray *.lng, the log
    the earlier one or the complete new one. Returns the names that were
    found reconciled (and differ from their original)."""
    done = []
    for name in original:
        if name == LOG:
            continue
        check(name in state, f"{context}: {name!r} is gone")
        if state[name] == original[name]:
            continue
        check(state[name] == reconciled[name],
              f"{context}: {name!r} is neither its original nor its reconciled form "
              f"({len(state[name])} bytes; original {len(original[name])}, "
              f"reconciled {len(reconciled[name])})")
        done.append(name)
    stray = [n for n in state if n not in original and n != LOG]
    lng = [n for n in stray if fnmatch.fnmatch(n.lower(), "*.lng")]
    check(not lng, f"{context}: stray files that look like language files: {lng}")
    log = state.get(LOG)
    check(log == earlier_log or log == new_log,
          f"{context}: {LOG} is neither the earlier one nor the complete new one "
          f"({None if log is None else len(log)} bytes)")
    return done, stray


def main(run):
    try:
        run()
    except TestFailure as failure:
        print("FAIL:", failure, file=sys.stderr, flush=True)
        sys.exit(1)
