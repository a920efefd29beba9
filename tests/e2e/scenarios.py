"""The end-to-end scenarios: each a language folder before the run, the
change log the run must write, and the files as the run must leave them.

A scenario is a dict:
  files     name -> bytes, DIR for a directory, SOCKET for a socket,
            Sparse(size) for a sparse file or Symlink(target) for a
            symbolic link, in the program directory
  log       per language file, the lines its pass adds to the change log
            (without the empty line and "### name" header, which the runner
            adds); the run's log is these blocks in discovery order
  log_wine  the same for the Windows build, where it differs: names and
            values from a UTF-16 file reach it in the 8-bit code page
  after     name -> bytes of files the run changes; every other file must
            keep its bytes
  args      command-line arguments
  preview   the run only shows what it would do (--dry-run, --check):
            standard output is the change log of `log`, byte for byte,
            unless the status is 1; no file is changed, no log written and
            nothing left in the program or the working folder
  prints    regular expressions that standard output must match, for a
            run that reads and writes nothing (--help, --version)
  cwd       "program" (default) or "elsewhere": the working directory
  launch    "copy" (default: the tool copied into the folder), "symlink"
            (a link to it there), "path" (that link started by name, found
            on PATH) or "loader" (the copy started through the dynamic
            loader)
  old_log   bytes of a Kelvoran.log in the working directory before the run
  status    expected exit status (0 by default)
  stdout    for a failure, a text the one line on standard output holds
  fails_at  for a failure, the language file whose pass fails
  unprivileged  run as an unprivileged user (permission bits then count)
  modes     {"program" or "cwd": mode} for the program directory or the
            working directory during the run
  forged_argv0  started with argv[0] naming another folder that holds a
            copy of the files but no executable; that folder must not change
  stdout_closed  standard output is a pipe whose reading end is closed
  posix_only    skipped for the Windows build, and why (names or file
                modes that mean something else there)
  windows_only  skipped for the Linux build, and why
  read_only     names of files made read-only before the run
  old_log_read_only  the earlier Kelvoran.log is read-only, and must stay so
  log_is_directory   a directory stands where the change log is to be saved
  large_files   name -> size of sparse files made in the program directory
  folder        the program directory's name ("lang" by default)
  folder_length the program directory is nested until its full Windows name
            has at least this many characters
  free_bytes    the program directory is a tmpfs with this much room left
            once its files are in it (as root; skipped where mounting is
            refused)
  kills     the run is started again this many times on the same folder,
            each time killed later into it: every file must be old or new
  K_wine    any key K as the Windows build must meet it, where that
            differs (log_wine, stdout_wine, status_wine, fails_at_wine);
            after_wine gives files byte for byte as Wine writes them
  log_names_wine  name -> the bytes a log header shows for it under Wine,
            where the code page lacks a letter of it
  file_modes    name -> permission bits given to the file before the run
                (an unprivileged run's too), which it must have after it
                (of them, those of kept_bits)
"""

DIR = object()
SOCKET = object()


class Sparse:
    """A file of `size` bytes, all holes: no disk space, and no time to make."""

    def __init__(self, size):
        self.size = size

    def __eq__(self, other):
        return isinstance(other, Sparse) and other.size == self.size


class Symlink:
    """A symbolic link to `target`; it must stay one."""

    def __init__(self, target):
        self.target = target

    def __eq__(self, other):
        return isinstance(other, Symlink) and other.target == self.target


def utf16(text, little=True):
    """`text` as a UTF-16 file with its mark."""
    return (b"\xff\xfe" + text.encode("utf-16-le")) if little else (
        b"\xfe\xff" + text.encode("utf-16-be"))


def crlf(*lines):
    return b"".join(line + b"\r\n" for line in lines)


REFERENCE = crlf(
    b"; reference texts",
    b"[Buttons]",
    b"OK=OK",
    b"Cancel=Cancel",
    b"",
    b"[Menu]",
    b"File=&File",
    b"Quit=  Quit the program  ",
)

# The same keys as REFERENCE, other values and letter case: nothing to do.
IN_STEP = crlf(
    b"[Buttons]",
    b"ok=Gut",
    b"CANCEL=Abbrechen",
    b"[Menu]",
    b"file=&Datei",
    b"Quit=Beenden",
)

SCENARIOS = {
    "no language file": {
        "files": {},
        "old_log": b"an earlier log\r\n",
        "log": {},
    },
    "only the reference, in other letter case": {
        "files": {"CUSTOM.lng": REFERENCE, "Custom.LNG": REFERENCE},
        "log": {},
        "posix_only": "one name on Windows",
    },
    "names that only look like the reference are language files": {
        "files": {
            "custom.lng": crlf(b"[A]", b"k=v"),
            "custom.lng.lng": crlf(b"[A]", b"k=1"),
            "mycustom.lng": crlf(b"[A]"),
            "readme.txt": crlf(b"[A]"),
            "upper.LNG": crlf(b"[A]", b"k=2"),
        },
        "log": {"custom.lng.lng": [], "mycustom.lng": [b"[A]", b'  + k="v"'], "upper.LNG": []},
        "after": {"mycustom.lng": crlf(b"[A]", b'k="v"')},
    },
    "a file in step needs no change and is not written": {
        "files": {"custom.lng": REFERENCE, "German.lng": IN_STEP},
        "log": {"German.lng": []},
    },
    "values with blanks, empty values and other letter case": {
        "files": {
            "custom.lng": crlf(b"[S]", b"Cancel=Abort", b"Empty=", b"Blanks = '  two  '"),
            "x.lng": crlf(b"[s]", b"CANCEL=different"),
        },
        "log": {"x.lng": [b"[S]", b'  + Empty=""', b'  + Blanks="  two  "']},
        "after": {"x.lng": crlf(b"[s]", b"CANCEL=different", b'Empty=""', b'Blanks="  two  "')},
    },
    "a missing section is added in full, at the end": {
        "files": {
            "custom.lng": crlf(b"[A]", b"a=1", b"[New]", b"x=1", b"y=2"),
            "x.lng": crlf(b"[A]", b"a=eins") + b"; no final line end",
        },
        "log": {"x.lng": [b"[New]", b'  + x="1"', b'  + y="2"']},
        "after": {
            "x.lng": crlf(b"[A]", b"a=eins", b"; no final line end", b"[New]", b'x="1"', b'y="2"')
        },
    },
    "additions go after the section's last entry, before its closing comments": {
        "files": {
            "custom.lng": crlf(b"[A]", b"a=1", b"b=2", b"[B]", b"c=3"),
            "x.lng": crlf(b"[A]", b"a=1", b"", b"; end of A", b"[B]"),
        },
        "log": {"x.lng": [b"[A]", b'  + b="2"', b"[B]", b'  + c="3"']},
        "after": {"x.lng": crlf(b"[A]", b"a=1", b'b="2"', b"", b"; end of A", b"[B]", b'c="3"')},
    },
    "a reference section without keys empties the language section": {
        "files": {
            "custom.lng": crlf(b"[Gone]", b"[Kept]", b"k=1"),
            "x.lng": crlf(b"[Gone]", b"a=1", b"; note", b"b=2", b"[Kept]", b"k=1"),
        },
        "log": {"x.lng": [b"[Gone]", b"  - a", b"  - b"]},
        "after": {"x.lng": crlf(b"[Gone]", b"; note", b"[Kept]", b"k=1")},
    },
    "a surplus key listed twice is deleted twice": {
        "files": {
            "custom.lng": crlf(b"[A]", b"k=1"),
            "x.lng": crlf(b"[A]", b"k=1", b"old=1", b"OLD=2"),
        },
        "log": {"x.lng": [b"[A]", b"  - old", b"  - OLD"]},
        "after": {"x.lng": crlf(b"[A]", b"k=1")},
    },
    "one header, then additions, then deletions; other sections untouched": {
        "files": {
            "custom.lng": crlf(b"[A]", b"a=1", b"b=2", b"c=3"),
            "x.lng": crlf(b"[A]", b"z=9", b"b=x", b"y=8", b"[Mine]", b"m=1"),
        },
        "log": {"x.lng": [b"[A]", b'  + a="1"', b'  + c="3"', b"  - z", b"  - y"]},
        "after": {"x.lng": crlf(b"[A]", b"b=x", b'a="1"', b'c="3"', b"[Mine]", b"m=1")},
    },
    "8-bit bytes in names and values pass through": {
        "files": {
            "custom.lng": crlf(b"[Gr\xf6\xdfe]", b"Gr\xfc\xdf=Hall\xf6chen \x80"),
            "Fran\xe7ais.lng": crlf(b"[Gr\xf6\xdfe]", b"\xe9t\xe9=1"),
        },
        "log": {
            "Fran\xe7ais.lng": [b"[Gr\xf6\xdfe]", b'  + Gr\xfc\xdf="Hall\xf6chen \x80"', b"  - \xe9t\xe9"]
        },
        "after": {"Fran\xe7ais.lng": crlf(b"[Gr\xf6\xdfe]", b'Gr\xfc\xdf="Hall\xf6chen \x80"')},
        "posix_only": "Wine maps such names to Unicode",
    },
    "line ends, blanks and comments stay as they were": {
        "files": {
            "custom.lng": crlf(b"[A]", b"a=1", b"b=2"),
            "x.lng": b"; lf file\n[A]\n  a  =  keep  ; comment\n\n",
        },
        "log": {"x.lng": [b"[A]", b'  + b="2"']},
        "after": {"x.lng": b'; lf file\n[A]\n  a  =  keep  ; comment\nb="2"\n\n'},
        "posix_only": "the Windows functions rewrite the file under Wine",
    },
    "arguments that are not options are ignored": {
        "files": {"custom.lng": crlf(b"[A]", b"k=v"), "x.lng": crlf(b"[A]")},
        "args": ["x.lng", "+v", "/h", "help"],
        "log": {"x.lng": [b"[A]", b'  + k="v"']},
        "after": {"x.lng": crlf(b"[A]", b'k="v"')},
    },
    "/? is a name like any other off Windows, and ignored": {
        "files": {"custom.lng": crlf(b"[A]", b"k=v"), "x.lng": crlf(b"[A]")},
        "args": ["/?"],
        "log": {"x.lng": [b"[A]", b'  + k="v"']},
        "after": {"x.lng": crlf(b"[A]", b'k="v"')},
        "posix_only": "on Windows /? asks for help",
    },
    "started from another working directory": {
        "files": {"custom.lng": crlf(b"[A]", b"k=v"), "x.lng": crlf(b"[A]", b"old=1")},
        "cwd": "elsewhere",
        "log": {"x.lng": [b"[A]", b'  + k="v"', b"  - old"]},
        "after": {"x.lng": crlf(b"[A]", b'k="v"')},
    },
    "a symbolic link to the tool works on the folder it sits in": {
        "files": {"custom.lng": crlf(b"[A]", b"k=v"), "x.lng": crlf(b"[A]")},
        "launch": "symlink",
        "log": {"x.lng": [b"[A]", b'  + k="v"']},
        "after": {"x.lng": crlf(b"[A]", b'k="v"')},
        "posix_only": "Windows asks the system for the program's path, not the link",
    },
    "started by name alone, found on PATH, from another directory": {
        "files": {"custom.lng": crlf(b"[A]", b"k=v"), "x.lng": crlf(b"[A]")},
        "launch": "path",
        "cwd": "elsewhere",
        "log": {"x.lng": [b"[A]", b'  + k="v"']},
        "after": {"x.lng": crlf(b"[A]", b'k="v"')},
        "posix_only": "Windows asks the system for the path",
    },
    "a language file that is a symbolic link: the file it leads to changes": {
        "files": {"custom.lng": crlf(b"[A]", b"k=v"), "x.lng": Symlink("x.lng.text"),
                  "x.lng.text": crlf(b"[A]", b"old=1")},
        "log": {"x.lng": [b"[A]", b'  + k="v"', b"  - old"]},
        "after": {"x.lng.text": crlf(b"[A]", b'k="v"')},
    },
    # What cannot be read is never logged as in step, even with nothing to
    # write.
    "a language file keeps its permission bits": {
        "files": {"custom.lng": crlf(b"[A]", b"k=v"), "x.lng": crlf(b"[A]", b"old=1"),
                  "y.lng": crlf(b"[A]")},
        "file_modes": {"x.lng": 0o600, "y.lng": 0o664},
        # Wine maps access rights to mode bits roughly: what it keeps exactly
        # is what others may do.
        "kept_bits_wine": 0o007,
        "log": {"x.lng": [b"[A]", b'  + k="v"', b"  - old"], "y.lng": [b"[A]", b'  + k="v"']},
        "after": {"x.lng": crlf(b"[A]", b'k="v"'), "y.lng": crlf(b"[A]", b'k="v"')},
    },
    # What cannot be read is never logged as in step, even with nothing to
    # write.
    "a directory named like a language file, and nothing to write": {
        "files": {"custom.lng": crlf(b"; no sections"), "folder.lng": DIR},
        "old_log": b"an earlier log\r\n",
        "status": 1,
        "fails_at": "folder.lng",
        "stdout": "Unable to write to {program}folder.lng: Not a regular file",
        "log": {},
    },
    "a language file that cannot be written ends the run": {
        "files": {
            "custom.lng": crlf(b"[A]", b"k=v"),
            "a.lng": crlf(b"[A]"),
            "folder.lng": DIR,
            "z.lng": crlf(b"[A]"),
        },
        "old_log": b"an earlier log\r\n",
        "status": 1,
        "fails_at": "folder.lng",
        "stdout": "Unable to write to {program}folder.lng",
        "log": {"a.lng": [b"[A]", b'  + k="v"'], "z.lng": [b"[A]", b'  + k="v"']},
        "after": {"a.lng": crlf(b"[A]", b'k="v"'), "z.lng": crlf(b"[A]", b'k="v"')},
    },
    "a read-only language file is never replaced": {
        "files": {"custom.lng": crlf(b"[A]", b"k=v"), "locked.lng": crlf(b"[A]")},
        "read_only": ["locked.lng"],
        "unprivileged": True,
        "old_log": b"an earlier log\r\n",
        "status": 1,
        "fails_at": "locked.lng",
        "stdout": "Unable to write to {program}locked.lng",
        "log": {},
        "posix_only": "Wine maps file modes to its own attributes",
    },
    "a read-only language file is never replaced, even by root": {
        "files": {"custom.lng": crlf(b"[A]", b"k=v"), "locked.lng": crlf(b"[A]")},
        "read_only": ["locked.lng"],
        "old_log": b"an earlier log\r\n",
        "status": 1,
        "fails_at": "locked.lng",
        "stdout": "Unable to write to {program}locked.lng",
        "log": {},
        "posix_only": "Wine maps the bits to its own attributes",
    },
    # The log's place is checked before any language file is read, so that
    # no change goes unrecorded.
    "a change log that cannot be created changes nothing": {
        "files": {"custom.lng": crlf(b"[A]", b"k=v"), "x.lng": crlf(b"[A]")},
        "log_is_directory": True,
        "status": 1,
        "fails_at": "x.lng",
        "stdout": "Cannot create file Kelvoran.log: Is a directory",
        "stdout_wine": "Cannot create file Kelvoran.log: ",
        "log": {},
    },
    "a translation in UTF-8 with its mark is found by an 8-bit reference's name": {
        "files": {
            "custom.lng": crlf(b"[S]", b"\xe9t\xe9=summer", b"new=1"),
            "fr.lng": b"\xef\xbb\xbf" + crlf(b"[S]", "été=traduction".encode()),
        },
        "log": {"fr.lng": [b"[S]", b'  + new="1"']},
        "after": {"fr.lng": b"\xef\xbb\xbf" + crlf(b"[S]", "été=traduction".encode(), b'new="1"')},
        "posix_only": "Windows takes the mark for text (see the README)",
    },
    "an 8-bit translation is found by a UTF-16 reference's name": {
        "files": {
            "custom.lng": utf16("[S]\r\nété=summer\r\nGröße=Size\r\n"),
            "fr.lng": crlf(b"[S]", b"\xe9t\xe9=traduction"),
            "de.lng": crlf(b"[S]", b"\xc9T\xc9=traduction", b"GR\xd6SSE=Taille"),
        },
        # The reference's text reaches an 8-bit file in Windows-1252, as
        # Windows writes it; the log holds the reference's own form, UTF-8.
        "log": {"fr.lng": [b"[S]", "  + Größe=\"Size\"".encode()], "de.lng": []},
        "after": {"fr.lng": crlf(b"[S]", b"\xe9t\xe9=traduction", b'Gr\xf6\xdfe="Size"')},
    },
    "names in other letter case past ASCII are one name": {
        "files": {
            "custom.lng": crlf(b"[Menu]", b"\xc9tat=State", b"Stra\xdfe=Street"),
            "de.lng": crlf(b"[menu]", b"\xe9tat=Zustand", b"STRASSE=Stra\xdfe"),
        },
        "log": {"de.lng": []},
    },
    "a section in other letter case past ASCII is one section": {
        "files": {
            "custom.lng": crlf(b"[Men\xdc]", b"k=v", b"n=1"),
            "de.lng": crlf(b"[men\xfc]", b"K=w"),
        },
        "log": {"de.lng": [b"[Men\xdc]", b'  + n="1"']},
        "after": {"de.lng": crlf(b"[men\xfc]", b"K=w", b'n="1"')},
        "posix_only": "Wine's profile functions fold only A-Z in section names",
    },
    "a program folder that cannot be listed": {
        "files": {"custom.lng": crlf(b"[A]", b"k=v"), "x.lng": crlf(b"[A]")},
        "unprivileged": True,
        "modes": {"program": 0o333},  # no read permission, all else
        "old_log": b"an earlier log\r\n",
        "status": 1,
        "fails_at": "x.lng",
        "stdout": "Unable to list folder {program}: Permission denied",
        "stdout_wine": "Unable to list folder {program}: Access denied",
        "log": {},
    },
    "a working folder that is not writable changes nothing": {
        "files": {"custom.lng": crlf(b"[A]", b"k=v"), "x.lng": crlf(b"[A]")},
        "unprivileged": True,
        "cwd": "elsewhere",
        "modes": {"cwd": 0o555},
        "status": 1,
        "fails_at": "x.lng",
        "stdout": "Cannot create file Kelvoran.log: the folder {cwd} is not writable",
        "log": {},
    },
    # The limit, as the README states it: 4,294,967,295 bytes is too large.
    **{f"a language file of {size_name} is refused unread": {
        "files": {"custom.lng": crlf(b"[A]", b"k=v"), "big.lng": Sparse(size)},
        "old_log": b"an earlier log\r\n",
        "status": 1,
        "fails_at": "big.lng",
        "stdout": "Unable to write to {program}big.lng: File too large",
        "log": {},
        "posix_only": "the Windows build refuses files of 64 MiB or more, tried by its own scenario",
    } for size_name, size in {"4 GiB": 4 << 30, "4 GiB less one byte": (4 << 30) - 1}.items()},
    "a forged program path is not believed": {
        "files": {"custom.lng": crlf(b"[A]", b"k=v"), "x.lng": crlf(b"[A]")},
        "forged_argv0": True,
        "log": {"x.lng": [b"[A]", b'  + k="v"']},
        "after": {"x.lng": crlf(b"[A]", b'k="v"')},
        "posix_only": "Windows asks the system for the path",
    },
    "started through the dynamic loader": {
        "files": {"custom.lng": crlf(b"[A]", b"k=v"), "x.lng": crlf(b"[A]")},
        "launch": "loader",
        "log": {"x.lng": [b"[A]", b'  + k="v"']},
        "after": {"x.lng": crlf(b"[A]", b'k="v"')},
        "posix_only": "Windows asks the system for the path, not the loader",
    },
    "a failure that nobody reads still exits with status 1": {
        "files": {"custom.lng": crlf(b"[A]", b"k=v"), "folder.lng": DIR},
        "stdout_closed": True,
        "status": 1,
        "fails_at": "folder.lng",
        "log": {},
    },
    "a socket is not a regular file": {
        "files": {"custom.lng": crlf(b"[A]", b"k=v"), "sock.lng": SOCKET},
        "status": 1,
        "fails_at": "sock.lng",
        "stdout": "Unable to write to {program}sock.lng: Not a regular file",
        "log": {},
        "posix_only": "Windows has no sockets in folders",
    },
    # Fuß² and 3×½ saved by Windows (DF B2, D7 BD) are valid UTF-8 by
    # accident: still the translations of a UTF-16 reference's Fuß² and 3×½.
    "Windows-1252 names that are valid UTF-8 by accident are found": {
        "files": {"custom.lng": utf16("[S]\r\nFuß²=Square foot\r\n3×½=Three times half\r\n"),
                  "de.lng": crlf(b"[S]", b"Fu\xdf\xb2=Quadratfu\xdf", b"3\xd7\xbd=Dreimal halb")},
        "log": {"de.lng": []},
    },
    "a UTF-16 reference's text goes into an 8-bit file in Windows-1252": {
        "files": {"custom.lng": utf16("[S]\r\nFuß²=Fuß²\r\n"), "de.lng": crlf(b"[S]")},
        "log": {"de.lng": [b"[S]", '  + Fuß²="Fuß²"'.encode()]},
        "after": {"de.lng": crlf(b"[S]", b'Fu\xdf\xb2="Fu\xdf\xb2"')},
    },
    # The reference is the one entry named custom.lng in any letter case.
    "a reference named Custom.LNG is the reference": {
        "files": {"Custom.LNG": crlf(b"[A]", b"k=v"), "x.lng": crlf(b"[A]")},
        "log": {"x.lng": [b"[A]", b'  + k="v"']},
        "after": {"x.lng": crlf(b"[A]", b'k="v"')},
    },
    "two references but for letter case stop the run before any change": {
        "files": {"Custom.LNG": crlf(b"[A]", b"k=v"), "custom.lng": crlf(b"[A]", b"n=v"),
                  "x.lng": crlf(b"[A]")},
        "old_log": b"an earlier log\r\n",
        "status": 1,
        "stdout": "Unable to read {program}custom.lng: more than one file has that name in "
                  "some letter case: ",
        "log": {},
        "posix_only": "one folder cannot hold both names there"
    },
    # Only a reference that does not exist gives no sections; one that
    # cannot be read is not taken for an empty one.
    "a reference that is a folder stops the run before any change": {
        "files": {"custom.lng": DIR, "x.lng": crlf(b"[A]", b"k=1")},
        "old_log": b"an earlier log\r\n",
        "status": 1,
        "stdout": "Unable to read {program}custom.lng: Not a regular file",
        "log": {},
    },
    "a reference of 4 GiB stops the run before any change": {
        "files": {"custom.lng": Sparse(4 << 30), "x.lng": crlf(b"[A]", b"k=1")},
        "old_log": b"an earlier log\r\n",
        "status": 1,
        "stdout": "Unable to read {program}custom.lng: File too large",
        "log": {},
        "stdout_wine": ("Unable to read {program}custom.lng: the file is too large for the "
                        "profile functions"),
    },
    "a reference that may not be read stops the run before any change": {
        "files": {"custom.lng": REFERENCE, "x.lng": crlf(b"[A]", b"k=1")},
        "unprivileged": True,
        "file_modes": {"custom.lng": 0o000},
        "old_log": b"an earlier log\r\n",
        "status": 1,
        "stdout": "Unable to read {program}custom.lng: Permission denied",
        "log": {},
        "stdout_wine": "Unable to read {program}custom.lng: Access denied",
    },
    # A language file that cannot be read is never logged as in step.
    "a language file that may not be read, with no change due, is not vouched for": {
        "files": {"custom.lng": crlf(b"; no sections"), "a.lng": IN_STEP, "x.lng": IN_STEP},
        "unprivileged": True,
        "file_modes": {"x.lng": 0o000},
        "old_log": b"an earlier log\r\n",
        "status": 1,
        "fails_at": "x.lng",
        "stdout": "Unable to write to {program}x.lng: Permission denied",
        "log": {},
        "stdout_wine": "Unable to write to {program}x.lng: Access denied",
    },
    "a writable file in a folder that is not: the folder is named": {
        "files": {"custom.lng": crlf(b"[A]", b"k=v"), "x.lng": crlf(b"[A]")},
        "unprivileged": True,
        "cwd": "elsewhere",
        "modes": {"program": 0o555},
        "status": 1,
        "fails_at": "x.lng",
        "stdout": "Unable to write to {program}x.lng: the folder {program_folder} is not writable",
        "log": {},
    },
}


# What the Windows build promises as the Linux build does: every file found
# is the file changed, a language file is old or new but never torn, and
# nothing the profile functions cannot write is handed to them. The keys
# these add to those above:
#   windows_only  skipped for the Linux build, and why
#   K_wine        stands for K under Wine; an after_wine gives files byte for
#                 byte as Wine writes them (not as they read back)
#   log_names     name -> the bytes of its "### " header (under Wine the
#                 code page's form of a name the code page cannot hold)
#   stdout        may be a list of texts that the one line holds
#   folder        the program folder's name; folder_length nests it until
#                 its Windows path has at least that many characters
#   free_bytes    the program folder is a tmpfs with that much room left
#                 once the files and the tool are in it (skipped, and said
#                 so, where mounting is refused)
#   large_files   name -> size: a language file that large, made by the runner
#   old_log_read_only  the earlier log is read-only, and stays so
#   kills         after the run, that many runs killed at moments spread over it


def numbered(first, last, width=40):
    return [b"k%05d=%s" % (i, b"t" * width) for i in range(first, last)]


# 1,500 translations that lack 1,000 keys: about 73 KB that grow to 125 KB.
FULL_DISK = {
    "custom.lng": crlf(b"[A]", *numbered(0, 2500)),
    "de.lng": crlf(b"[A]", *numbered(0, 1500)),
}

def commented_translation(end_short_of_page=6):
    """100 translations, an [About] section, then 1,500 comment lines that
    the listings never show; the file ends `end_short_of_page` bytes short
    of a page, so that the rewrite's one addition no longer fits in the
    room of its copy."""
    head = crlf(b"[A]", *numbered(0, 100), b"[About]", b"Version=1")
    notes = [b"; translator's note %04d" % i for i in range(1500)]
    text = head + crlf(*notes)
    pad = (-len(text) - end_short_of_page) % 4096
    return text[:-2] + b"x" * pad + b"\r\n"


COMMENTED = {
    "custom.lng": crlf(b"[A]", *numbered(0, 101), b"[About]", b"Version=1"),
    "de.lng": commented_translation(),
}


BROKEN_UTF16 = {
    "an odd byte count": b"\xff\xfe" + "[A]\r\nk=1\r\n".encode("utf-16-le") + b"k",
    "an unpaired surrogate": utf16("[A]\r\nk=") + b"\x00\xd8" + "\r\n".encode("utf-16-le"),
}
BROKEN_REASON = "the text is not valid UTF-16"
# Bytes that the profile functions would not write back as they are, in
# lines a pass never touches.
UTF8 = b"\xef\xbb\xbf"
LOST_BYTES = {
    "a stray byte in UTF-8": (UTF8 + crlf(b"[A]", b"k=1", b"A=Caf\xe9 ouvert"),
                              "the text is not valid UTF-8"),
    "an overlong form in UTF-8": (UTF8 + crlf(b"[A]", b"k=1", b"A=\xc0\xaf"),
                                  "the text is not valid UTF-8"),
    "an encoded surrogate in UTF-8": (UTF8 + crlf(b"[A]", b"k=1", b"A=\xed\xa0\x80"),
                                      "the text is not valid UTF-8"),
    "a NUL byte": (crlf(b"[A]", b"k=1", b"A=ei\x00ns"), "the text holds a NUL character"),
    "a NUL character in UTF-16": (utf16("[A]\r\nk=1\r\nA=ei\0ns\r\n"),
                                  "the text holds a NUL character"),
}
UNMARKED = "[A]\r\nk=1\r\n".encode("utf-16-le")
UNMARKED_REASON = "UTF-16 text without a byte-order mark"
# UTF-16 without its mark is told by the whole text, not its first line.
UNMARKED_UTF16 = {
    "a blank first line": "\r\n[A]\r\nk=1\r\n".encode("utf-16-le"),
    "a first line of one character": ";\n[A]\r\nk=1\r\n".encode("utf-16-le"),
    "a first line past U+00FF": "[Ж]\r\n[A]\r\nk=1\r\n".encode("utf-16-le"),
    "a first line past U+00FF, big-endian": "[Ж]\r\n[A]\r\nk=1\r\n".encode("utf-16-be"),
}


def refused_language_file(content, reason):
    return {
        "files": {"custom.lng": crlf(b"[A]", b"k=v", b"n=new"), "x.lng": content},
        "old_log": b"an earlier log\r\n",
        "status": 1,
        "fails_at": "x.lng",
        "stdout": ["Unable to write to {program}x.lng: " + reason],
        "log": {},
    }


def refused_reference(content, reason):
    return {
        "files": {"custom.lng": content, "x.lng": crlf(b"[A]")},
        "old_log": b"an earlier log\r\n",
        "status": 1,
        "stdout": ["Unable to read {program}custom.lng: " + reason],
        "log": {},
    }


def long_value(length):
    value = b"x" * length
    return {
        "files": {"custom.lng": crlf(b"[A]", b"k=v", b"Long=" + value), "x.lng": crlf(b"[A]", b"k=1")},
        "old_log": b"an earlier log\r\n",
        "log": {"x.lng": [b"[A]", b'  + Long="' + value + b'"']},
        "after": {"x.lng": crlf(b"[A]", b"k=1", b'Long="' + value + b'"')},
        # The functions' own counted strings stop at 32,766 characters.
        "status_wine": 1,
        "fails_at_wine": "x.lng",
        "stdout_wine": ["Unable to write to {program}x.lng: the value of Long in [A] is "
                        f"{length + 2} characters long"],
    }


SCENARIOS.update({
    "a full disk stops the copy; the language file stays as it was": {
        "files": FULL_DISK,
        "free_bytes": 32 << 10,
        "old_log": b"an earlier log\r\n",
        "status": 1,
        "fails_at": "de.lng",
        "stdout": ["Unable to write to {program}de.lng: "],
        "log": {},
    },
    "a full disk cuts the rewrite; the check finds it, the file stays as it was": {
        # Room for the copy, not for the rewrite that grows it.
        "files": FULL_DISK,
        "free_bytes": 100 << 10,
        "old_log": b"an earlier log\r\n",
        "status": 1,
        "fails_at": "de.lng",
        "stdout": ["Unable to write to {program}de.lng: "],
        "stdout_wine": ["Unable to write to {program}de.lng: key ", " of [A] "],
        "log": {},
    },
    "a full disk cuts the rewrite among comments; the check finds it": {
        "files": COMMENTED,
        "free_bytes": len(COMMENTED["de.lng"]),
        "old_log": b"an earlier log\r\n",
        "status": 1,
        "fails_at": "de.lng",
        "stdout": ["Unable to write to {program}de.lng: "],
        "log": {},
    },
    "a kill during a long pass leaves the language file old or new": {
        # The functions rewrite the copy at each of the 1,500 additions.
        "files": {"custom.lng": crlf(b"[A]", *numbered(0, 3000, 20)),
                  "de.lng": crlf(b"[A]", *numbered(0, 3000, 20)[::2])},
        "old_log": b"an earlier log\r\n",
        "log": {"de.lng": [b"[A]"] + [b'  + ' + line.replace(b"=", b'="') + b'"'
                                      for line in numbered(0, 3000, 20)[1::2]]},
        "after": {"de.lng": crlf(b"[A]", *numbered(0, 3000, 20)[::2],
                                 *[line.replace(b"=", b'="') + b'"'
                                   for line in numbered(0, 3000, 20)[1::2]])},
        "kills": 20,
        "windows_only": "the Linux build's kills are tried by the robustness tests",
    },
    **{f"a value of {length:,} characters is written whole or refused, never cut":
       long_value(length) for length in (40000, 70000)},
    "a language file of 300 MB is refused, not emptied": {
        "files": {"custom.lng": crlf(b"[Big]", b"Key00000000=x", b"New=n")},
        "large_files": {"huge.lng": 300 << 20},
        "old_log": b"an earlier log\r\n",
        "status": 1,
        "fails_at": "huge.lng",
        "stdout": ["Unable to write to {program}huge.lng: the file is too large for the profile "
                   "functions"],
        "log": {},
        "windows_only": "the Linux engine reads files up to 4 GiB",
    },
    "a reference too large for the profile functions stops the run": {
        "files": {"x.lng": crlf(b"[Big]")},
        "large_files": {"custom.lng": 100 << 20},
        "old_log": b"an earlier log\r\n",
        "status": 1,
        "stdout": ["Unable to read {program}custom.lng: the file is too large for the profile "
                   "functions"],
        "log": {},
        "windows_only": "the Linux engine reads files up to 4 GiB",
    },
    "names outside the code page: every file found is the file changed": {
        "folder": "Языки",
        "files": {
            "custom.lng": crlf(b"[A]", b"k=v"),
            "Čeština.lng": crlf(b"[A]", b"old=1"),
            "Русский.lng": crlf(b"[A]"),
            "Ελληνικά.lng": crlf(b"[A]", b"k=1"),
            "Åland.lng": crlf(b"[A]", b"k=2"),
        },
        "log": {"Čeština.lng": [b"[A]", b'  + k="v"', b"  - old"],
                "Русский.lng": [b"[A]", b'  + k="v"'], "Ελληνικά.lng": [], "Åland.lng": []},
        "after": {"Čeština.lng": crlf(b"[A]", b'k="v"'), "Русский.lng": crlf(b"[A]", b'k="v"')},
    },
    "a program folder path of 300 characters": {
        "folder_length": 300,
        "cwd": "elsewhere",  # Wine starts a program in a longer one elsewhere
        "files": {"custom.lng": crlf(b"[A]", b"k=v"), "x.lng": crlf(b"[A]", b"old=1")},
        "log": {"x.lng": [b"[A]", b'  + k="v"', b"  - old"]},
        "after": {"x.lng": crlf(b"[A]", b'k="v"')},
    },
    "a read-only change log is refused, not replaced": {
        "files": {"custom.lng": crlf(b"[A]", b"k=v"), "x.lng": crlf(b"[A]")},
        "old_log": b"an earlier log\r\n",
        "old_log_read_only": True,
        "status": 1,
        "fails_at": "x.lng",
        "stdout": ["Cannot create file Kelvoran.log: "],
        "log": {},
    },
    "backup copies beside a language file are left alone": {
        "files": {
            "custom.lng": crlf(b"[A]", b"k=v"),
            "a.lng": crlf(b"[A]"),
            "a.lng~": crlf(b"[A]"),
            "a.lngbak": crlf(b"[A]"),
            "x.LNGX": crlf(b"[A]"),
        },
        "log": {"a.lng": [b"[A]", b'  + k="v"']},
        "after": {"a.lng": crlf(b"[A]", b'k="v"')},
    },
    "surplus keys the code page cannot hold are deleted from a UTF-16 file": {
        "files": {"custom.lng": crlf(b"[A]", b"k=v"),
                  "x.lng": utf16("[A]\r\nk=1\r\nКлюч=x\r\nСлово=y\r\n")},
        "log": {"x.lng": [b"[A]", "  - Ключ".encode(), "  - Слово".encode()]},
        "after": {"x.lng": utf16("[A]\r\nk=1\r\n")},
        "after_wine": {"x.lng": utf16("[A]\r\nk=1\r\n")},  # byte for byte: no "????" left
    },
    "a UTF-16 reference's letters outside the code page reach a UTF-16 file whole": {
        "files": {"custom.lng": utf16("[A]\r\nk=v\r\nΩ=Ωmega\r\n[Ж]\r\nЖук=Жук\r\n"),
                  "x.lng": utf16("[A]\r\nk=1\r\n")},
        "log": {"x.lng": [b"[A]", '  + Ω="Ωmega"'.encode(), "[Ж]".encode(),
                          '  + Жук="Жук"'.encode()]},
        "after": {"x.lng": utf16('[A]\r\nk=1\r\nΩ="Ωmega"\r\n[Ж]\r\nЖук="Жук"\r\n')},
        # Byte for byte: read back through the code page, "O" would pass for "Ω".
        "after_wine": {"x.lng": utf16('[A]\r\nk=1\r\nΩ="Ωmega"\r\n[Ж]\r\nЖук="Жук"\r\n')},
    },
    # A name is the file's own text: no conversion makes two names one.
    "a name outside the code page is not the reference's name it looks like": {
        "files": {"custom.lng": crlf(b"[A]", b"Omega=Omega"), "el.lng": utf16("[A]\r\nΩmega=x\r\n")},
        "log": {"el.lng": [b"[A]", b'  + Omega="Omega"', "  - Ωmega".encode()]},
        "after": {"el.lng": utf16('[A]\r\nOmega="Omega"\r\n')},
    },
    "a section of full-width letters is not the reference's section": {
        "files": {"custom.lng": crlf(b"[About]", b"k=v"), "el.lng": utf16("[Ａｂｏｕｔ]\r\nk=x\r\n")},
        "log": {"el.lng": [b"[About]", b'  + k="v"']},
        "after": {"el.lng": utf16('[Ａｂｏｕｔ]\r\nk=x\r\n[About]\r\nk="v"\r\n')},
    },
    "two names outside the code page stay two names": {
        "files": {"custom.lng": utf16("[A]\r\nКлюк=a\r\n"), "ru.lng": utf16("[A]\r\nКлюч=b\r\n")},
        "log": {"ru.lng": [b"[A]", '  + Клюк="a"'.encode(), "  - Ключ".encode()]},
        "after": {"ru.lng": utf16('[A]\r\nКлюк="a"\r\n')},
    },
    **{f"a language file with {fault} is never written": refused_language_file(content,
                                                                                BROKEN_REASON)
       for fault, content in BROKEN_UTF16.items()},
    **{f"a language file with {fault} is never written under Windows": dict(
        refused_language_file(content, reason),
        windows_only="the Linux engine keeps such bytes as they are")
       for fault, (content, reason) in LOST_BYTES.items()},
    **{f"a reference with {fault} stops the run under Windows": dict(
        refused_reference(content, reason),
        windows_only="the Linux engine keeps such bytes as they are")
       for fault, (content, reason) in LOST_BYTES.items()},
    "a language file of UTF-16 without its mark is never written": refused_language_file(
        UNMARKED, UNMARKED_REASON),
    # A deletion that cannot be made is no deletion, and the log must not
    # say it was.
    "a surplus key in a file that is never written is not logged as deleted": {
        "files": {"custom.lng": crlf(b"[A]"), "x.lng": BROKEN_UTF16["an unpaired surrogate"]},
        "old_log": b"an earlier log\r\n",
        "status": 1,
        "fails_at": "x.lng",
        "stdout": ["Unable to write to {program}x.lng: " + BROKEN_REASON],
        "log": {},
    },
    **{f"a reference with {fault} stops the run before any change": refused_reference(
        content, BROKEN_REASON) for fault, content in BROKEN_UTF16.items()},
    "a reference of UTF-16 without its mark stops the run before any change": refused_reference(
        UNMARKED, UNMARKED_REASON),
    **{f"a language file of UTF-16 without its mark and {shape} is never written":
       refused_language_file(content, UNMARKED_REASON) for shape, content in UNMARKED_UTF16.items()},
    **{f"a reference of UTF-16 without its mark and {shape} stops the run": refused_reference(
        content, UNMARKED_REASON) for shape, content in UNMARKED_UTF16.items()},
    "names that differ only in letter case are refused, not read one for the other": {
        "files": {"custom.lng": crlf(b"[A]", b"k=v"), "de.lng": crlf(b"[A]", b"k=1"),
                  "DE.lng": crlf(b"[A]", b"x=1")},
        "old_log": b"an earlier log\r\n",
        "status": 1,
        "fails_at": "DE.lng",
        "stdout": ["Unable to write to {program}",
                   ".lng: another file of the folder has this name in other letter case"],
        "log": {},
        "windows_only": "two files on Linux, which keeps them apart",
    },
    "a read-only language file is never replaced under Windows either": {
        "files": {"custom.lng": crlf(b"[A]", b"k=v"), "a.lng": crlf(b"[A]"),
                  "locked.lng": crlf(b"[A]")},
        "read_only": ["locked.lng"],
        "old_log": b"an earlier log\r\n",
        "status": 1,
        "fails_at": "locked.lng",
        "stdout": ["Unable to write to {program}locked.lng: Access denied"],
        "log": {},
        "after": {"a.lng": crlf(b"[A]", b'k="v"')},
        "windows_only": "Wine shows a file without write bits as read-only",
    },
})


# What a person asks on the command line. A run would change x.lng; none of
# these may change anything, and each leaves the earlier log as it was.
WOULD_CHANGE = {"custom.lng": crlf(b"[A]", b"k=v"), "x.lng": crlf(b"[A]", b"old=1")}
ITS_CHANGES = {"x.lng": [b"[A]", b'  + k="v"', b"  - old"]}
USAGE = [r"\AUsage: ", r"--dry-run", r"--check", r"--version", r"custom\.lng",
         r"Kelvoran\.log", r"working directory", r"^ *2 +with --check", r"man kelvoran"]


def asked(args, **scenario):
    return dict({"files": WOULD_CHANGE, "args": args, "old_log": b"an earlier log\r\n",
                 "log": {}}, **scenario)


def refused(args, line):
    return asked(args, status=1, fails_at="x.lng", stdout=line)


SCENARIOS.update({
    "--help prints the usage and changes nothing": asked(["--help"], prints=USAGE),
    "-h prints the usage and changes nothing": asked(["-h"], prints=USAGE),
    "/? prints the usage on Windows": asked(["/?"], prints=USAGE,
                                            windows_only="/? is a name like any other off Windows"),
    "--version prints the version and changes nothing": asked(
        ["--version"], prints=[r"\Akelvoran \d+\.\d+\S*\r?\n\Z"]),
    "--dry-run shows the change log on standard output and writes nothing": asked(
        ["--dry-run"], preview=True, log=ITS_CHANGES),
    "--dry-run from another working folder leaves that folder as it was": asked(
        ["--dry-run"], preview=True, log=ITS_CHANGES, cwd="elsewhere"),
    "--dry-run without an earlier log writes none": {
        k: v for k, v in asked(["--dry-run"], preview=True, log=ITS_CHANGES).items()
        if k != "old_log"},
    "--check: status 2 when a file would change, and the change log shown": asked(
        ["--check"], preview=True, log=ITS_CHANGES, status=2),
    "--check: status 0 when every file is in step": asked(
        ["--check"], preview=True, files={"custom.lng": REFERENCE, "German.lng": IN_STEP},
        log={"German.lng": []}),
    # Every check of a run is made: what would fail the run fails the
    # preview, and nothing is changed before it either.
    "--dry-run fails where the run would, having changed nothing": asked(
        ["--dry-run"], preview=True, status=1, stdout="Unable to write to {program}folder.lng",
        files={"custom.lng": crlf(b"[A]", b"k=v"), "a.lng": crlf(b"[A]"),
               "folder.lng": DIR, "z.lng": crlf(b"[A]")}),
    "--check fails where the change log cannot be created": asked(
        ["--check"], preview=True, status=1, log_is_directory=True,
        stdout="Cannot create file Kelvoran.log"),
    "a mistyped option is refused": refused(
        ["--dryrun"], "Unknown option --dryrun: --help lists the options"),
    "a short option of no meaning is refused": refused(
        ["-v"], "Unknown option -v: --help lists the options"),
    "a lone dash is refused": refused(["-"], "Unknown option -: --help lists the options"),
    "options are spelt in lower case": refused(
        ["--HELP"], "Unknown option --HELP: --help lists the options"),
    "an option among file names is refused": refused(
        ["x.lng", "--verbose"], "Unknown option --verbose: --help lists the options"),
    "two options are refused": refused(
        ["--dry-run", "--check"],
        "Options --dry-run and --check cannot be given together: --help lists the options"),
})
