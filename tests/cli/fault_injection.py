#!/usr/bin/env python3
"""Fails each system call that vexlock-cli (and the password record writer) makes on its own
files (a look at a name among them), one call per run, and checks what is left: either the
command succeeded and every output is right, or it failed, every file that existed is byte for
byte as before, nothing of its own is left and the message names a file of the step. Then kills
it (SIGKILL) at each rename, link, unlink and fsync: every output must be wholly old or wholly
new, and new data never without its key. And sends the command line SIGINT at each of those
calls: it either completes (the outputs going in place) or exits 130 with every file as before.
Whatever happened, an output's mode is the one its bytes call for: the old file's, or that of
the file it replaced. Some scenarios reach the outputs' folder through a kernel bind mount
(needs root; they are skipped where mounting is refused), or a FUSE mirror of it (bindfs).

The calls are listed by running each scenario once under strace; the same run is then repeated
with strace failing the n-th call of one kind (-e inject=...:when=n).

    fault_injection.py --cli PATH --record-writer PATH --password TEXT
        [--installed-record PATH-FROM-THE-PROGRAM] [--jobs N] [-v]
"""

import argparse
import concurrent.futures
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from strace_runs import cap_runs, strace_works  # noqa: E402

SKIP = 77
CALLS = ["openat", "mkdir", "read", "write", "fsync", "fdatasync", "fchmod", "fchown",
         "fchmodat", "fchownat", "link", "linkat", "rename", "renameat", "renameat2", "unlink",
         "unlinkat", "close", "newfstatat", "statx", "readlink", "flock"]
# Calls whose first argument is a descriptor: only that descriptor tells the file (the others
# carry data, which may read as anything).
FD_CALLS = {"read", "write", "fsync", "fdatasync", "fchmod", "fchown", "close", "flock"}
# Looks at a name, or with an empty name (AT_EMPTY_PATH) at the descriptor before it.
LOOK_CALLS = {"newfstatat", "statx"}
KILL_CALLS = {"link", "linkat", "rename", "renameat", "renameat2", "unlink", "unlinkat", "fsync",
              "fdatasync"}
# A long run of one call on one file (the byte loop): its first and last few only.
RUN_CAP = 3
# The mode of every file the scenarios start with: neither a new file's under the usual umask nor
# the owner-only one a new file has until it is put in place, so that a replacement handing on
# the wrong one shows.
FIXTURE_MODE = 0o640
UMASK = os.umask(0o022)
os.umask(UMASK)
# Where the installed command line seeds the user's record, under the scenario's folder, and
# what it puts there.
SEEDED = "home/.local/share/vexlock/md5"
SHIPPED_RECORD = None
INSTALLED_CLI = None
ARGS = None


def fail_error(call):
    # A lock refused as when another process of the program holds the file.
    if call == "flock":
        return "EAGAIN"
    return "ENOSPC" if call in ("write", "fsync", "fdatasync") else "EIO"


class Scenario:
    """A folder to start from, a command, and what its outputs must hold."""

    def __init__(self, name, command, files, outputs, force, record=False, no_flags=False,
                 bind=None, seeds=False, mirror=False):
        self.name = name
        self.command = command  # argv after the program
        self.files = files  # relative path -> bytes (b"/" for a folder)
        self.outputs = outputs  # output names, key first
        self.force = force
        self.record = record  # the record writer, not the command line
        # A file system that refuses renameat2's flags: every renameat2 fails with EINVAL, and
        # the program falls back to link() and rename().
        self.no_flags = no_flags
        # A folder of the scenario's that is a kernel bind mount of a folder beside it (as a
        # container's volume is): the outputs reach their folder under another name.
        self.bind = bind
        # That folder a FUSE mirror (bindfs) instead: a device of its own, and locks that the
        # folder's other name does not see.
        self.mirror = mirror
        # The command line as installed, with no record in HOME (the folder's home/): its first
        # use puts the installation's record there.
        self.seeds = seeds

    def strace_options(self):
        return ["-e", "inject=renameat2:error=EINVAL"] if self.no_flags else []

    def prepare(self, folder):
        for name, content in self.files.items():
            path = os.path.join(folder, name)
            if content == b"/":
                os.makedirs(path, exist_ok=True)
                continue
            os.makedirs(os.path.dirname(path), exist_ok=True)
            if isinstance(content, Link):
                os.symlink(content.target, path)
                continue
            with open(path, "wb") as f:
                f.write(content)
            os.chmod(path, FIXTURE_MODE)


class Link:
    """A symbolic link in a scenario's folder."""

    def __init__(self, target):
        self.target = target

    def __eq__(self, other):
        return isinstance(other, Link) and other.target == self.target

    def __repr__(self):
        return "link to " + self.target


class Mounted:
    """The scenario's folder, with its bind mount in place while it lives, undone in every case.
    Raises OSError where mounting is refused."""

    def __init__(self, scenario, top):
        self.folder = os.path.join(top, "w")
        os.makedirs(self.folder)
        self.point = None
        if scenario.bind:
            source = os.path.join(top, "store")
            point = os.path.join(self.folder, scenario.bind)
            os.makedirs(source)
            os.makedirs(point)
            command = ["bindfs", source, point] if scenario.mirror else \
                ["mount", "--bind", source, point]
            try:
                p = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            except OSError as e:
                raise OSError("%s cannot run: %s" % (command[0], e))
            if p.returncode != 0:
                raise OSError("%s refused: %s" % (" ".join(command[:2]),
                                                  p.stdout.decode(errors="replace")))
            self.point = point

    def __enter__(self):
        return self.folder

    def __exit__(self, *exc):
        if self.point:
            subprocess.run(["umount", "-l", self.point], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
        return False


def mounts_work(mirror):
    with tempfile.TemporaryDirectory(prefix="vexlock-fi-mount-") as top:
        try:
            with Mounted(Scenario("probe", [], {}, [], False, bind="m", mirror=mirror), top):
                return True
        except OSError:
            return False


def snapshot(folder):
    files = {}
    for root, dirs, names in os.walk(folder):
        for d in dirs:
            files[os.path.relpath(os.path.join(root, d), folder)] = b"/"
        for n in names:
            path = os.path.join(root, n)
            if os.path.islink(path):
                files[os.path.relpath(path, folder)] = Link(os.readlink(path))
                continue
            with open(path, "rb") as f:
                files[os.path.relpath(path, folder)] = f.read()
    return files


def modes(folder):
    """The permission bits of each file."""
    found = {}
    for root, _, names in os.walk(folder):
        for n in names:
            path = os.path.join(root, n)
            if not os.path.islink(path):
                found[os.path.relpath(path, folder)] = os.lstat(path).st_mode & 0o7777
    return found


def mode_problems(scenario, before, after, before_modes, after_modes):
    """An output that holds what it held keeps its mode; one with new bytes has the mode of the
    file it replaced, or of a new file (a key: owner only); every other file keeps its own."""
    problems = []
    for name, mode in after_modes.items():
        if os.path.basename(name).startswith(".vexlock-"):
            continue
        if name == SEEDED and scenario.seeds:
            expected = 0o600
        elif name not in scenario.outputs or after.get(name) == before.get(name):
            expected = before_modes.get(name)
        elif name == scenario.outputs[0] and scenario.command[0] in ("encrypt", "pack") and \
                not scenario.record:
            expected = 0o600
        else:
            expected = before_modes.get(name, 0o666 & ~UMASK)
        if expected is not None and mode != expected:
            problems.append("%s has mode %o, not %o" % (name, mode, expected))
    return problems


def hidden(files):
    return [n for n in files if os.path.basename(n).startswith(".vexlock-")]


def environment(home):
    env = dict(os.environ)
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "XDG_DATA_HOME", "LANGUAGE"):
        env.pop(name, None)
    env["HOME"] = home
    env["LC_ALL"] = "C"
    # LeakSanitizer traces the process at its end, which it cannot under strace.
    env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":")
    return env


def program(scenario):
    if scenario.record:
        return [ARGS.record_writer]
    return [INSTALLED_CLI if scenario.seeds else ARGS.cli]


def home_of(scenario, folder, home):
    """The HOME a run has: the scenario's own folder's, where the seed goes."""
    return os.path.join(folder, "home") if scenario.seeds else home


def run(scenario, folder, home, strace_options):
    argv = ["strace", "-f", "-qq"] + scenario.strace_options() + strace_options + ["--"] + program(scenario) + \
        scenario.command
    env = environment(home_of(scenario, folder, home))
    if scenario.record:
        env["VEXLOCK_RECORD_DIR"] = folder
    p = subprocess.run(argv, cwd=folder, env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    return p.returncode, p.stdout, p.stderr


LINE = re.compile(r"^(\d+ +)?(\w+)\((.*)\) += (-?\w+)")


def on_descriptor(call, args):
    return call in FD_CALLS or (call in LOOK_CALLS and re.match(r'-?\d+<[^>]*>, ""', args))


def own_file(call, args, folder):
    """Whether the call works on a file of the scenario's folder."""
    if on_descriptor(call, args):
        m = re.match(r"-?\d+<([^>]*)>", args)
        return bool(m) and (m.group(1) == folder or m.group(1).startswith(folder + "/"))
    for path in re.findall(r'"((?:[^"\\]|\\.)*)"', args):
        if not path.startswith("/") or path == folder or path.startswith(folder + "/"):
            return True
    return False


def first_path(args, folder):
    """The first name a call takes, made whole: relative to the folder descriptor before it (an
    *at call, as strace -y shows it), or else to the scenario's folder."""
    m = re.match(r'(?:AT_FDCWD|-?\d+)<([^>]*)>, "((?:[^"\\]|\\.)*)"', args)
    if m:
        return os.path.join(m.group(1), m.group(2))
    paths = re.findall(r'"((?:[^"\\]|\\.)*)"', args)
    return os.path.join(folder, paths[0]) if paths else ""


def concerned(scenario, call, args, folder):
    """The input a call works on, which a failure's message must name; None for an output, its
    new file or its folder (the message names the output)."""
    if on_descriptor(call, args):
        m = re.match(r"-?\d+<([^>]*)>", args)
        path = m.group(1) if m else ""
    else:
        path = first_path(args, folder)
    name = os.path.relpath(os.path.normpath(path), folder)
    if name in scenario.files and name not in scenario.outputs and \
            scenario.files[name] != b"/":
        return name
    return None


def first_name(call, args):
    """The descriptor a call works on, or the first name it gives (after a folder's descriptor,
    as openat's)."""
    if on_descriptor(call, args):
        return args.split(",")[0]
    paths = re.findall(r'"((?:[^"\\]|\\.)*)"', args)
    return paths[0] if paths else args.split(",")[0]


def list_calls(scenario):
    """Each call on the scenario's own files: (call, its number among calls of that kind, the
    file or path it names)."""
    with tempfile.TemporaryDirectory(prefix="vexlock-fi-") as top, Mounted(scenario, top) as folder:
        home = os.path.join(top, "home")
        os.makedirs(home)
        scenario.prepare(folder)
        log = os.path.join(top, "log")
        code, _, err = run(scenario, folder, home,
                           ["-y", "-o", log, "-e", "trace=" + ",".join(CALLS)])
        if code != 0:
            raise RuntimeError("%s: the run without faults failed (%d): %s" %
                               (scenario.name, code, err.decode(errors="replace")))
        counts = {}
        calls = []
        with open(log, encoding="utf-8", errors="replace") as f:
            for line in f:
                m = LINE.match(line)
                if not m:
                    continue
                call, args = m.group(2), m.group(3)
                counts[call] = counts.get(call, 0) + 1
                if own_file(call, args, folder) and not (scenario.no_flags and
                                                         call == "renameat2"):
                    # The descriptor's file, or the first name: long runs are grouped by it.
                    target = first_name(call, args) if on_descriptor(call, args) else \
                        os.path.relpath(first_path(args, folder), folder)
                    target = re.sub(r"\.vexlock-\w+", ".vexlock-*", target)
                    calls.append((call, counts[call], target,
                                  concerned(scenario, call, args, folder)))
    return cap_runs(calls, RUN_CAP)


def decrypts(folder, home, data, key_file, expected):
    """Whether data decrypts to expected under the key in key_file (the program's own decrypt)."""
    with tempfile.TemporaryDirectory(prefix="vexlock-fi-check-") as out:
        target = os.path.join(out, "x")
        p = subprocess.run([ARGS.cli, "decrypt", data, target, "--key-file", key_file,
                            "--password-file", "pw", "--quiet"], cwd=folder,
                           env=environment(home), stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        if p.returncode != 0:
            return False
        with open(target, "rb") as f:
            return f.read() == expected


def unpacks(folder, home, archive, key_file, members):
    with tempfile.TemporaryDirectory(prefix="vexlock-fi-check-") as out:
        p = subprocess.run([ARGS.cli, "unpack", archive, "--key-file", key_file,
                            "--output-dir", out, "--password-file", "pw", "--quiet"], cwd=folder,
                           env=environment(home), stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        if p.returncode != 0:
            return False
        got = sorted(os.listdir(out))
        if len(got) != len(members):
            return False
        for name, member in zip(got, members):
            with open(os.path.join(out, name), "rb") as f:
                if f.read() != member:
                    return False
    return True


def is_key(content):
    return re.fullmatch(rb"[0-8]{6}\n", content) is not None


def record_of(password, content):
    digest = hashlib.md5(password.encode()).hexdigest().encode()
    return len(content) == 35 and content[:32] == digest and content[32:].isalpha()


def new_outputs_right(scenario, folder, home, after):
    """Problems with outputs that are new (not the files that were there): each must be what the
    command makes, and new data must come with their key."""
    problems = []
    kind = scenario.command[0] if not scenario.record else "record"
    if kind == "record":
        record = scenario.outputs[0]
        if not record_of("changed", after.get(record, b"")):
            problems.append("%s is not the new record" % record)
    elif kind in ("encrypt", "pack"):
        key, data = scenario.outputs
        if not is_key(after.get(key, b"")):
            problems.append("%s holds no new key" % key)
        elif kind == "encrypt" and not decrypts(folder, home, data, key, after["plain"]):
            problems.append("%s does not decrypt to plain under %s" % (data, key))
        elif kind == "pack" and not unpacks(folder, home, data, key, [after["a"], after["b"]]):
            problems.append("%s does not unpack to a and b under %s" % (data, key))
    elif kind == "decrypt":
        if after.get(scenario.outputs[0]) != scenario.files["plaintext"]:
            problems.append("%s is not the plaintext" % scenario.outputs[0])
    elif kind == "unpack":
        for i, (name, member) in enumerate(zip(scenario.outputs,
                                               [b"first member", b"second member"]), 1):
            if after.get(name) != member:
                problems.append("%s is not member %d" % (name, i))
    return problems


def seeded_as_it_may(scenario, before, after):
    """What is left once the seeded record and the folders made for it are taken out, which
    come whole or not at all, whatever else fails; problems with them."""
    if not scenario.seeds:
        return after, []
    problems = []
    if SEEDED in after and after[SEEDED] != SHIPPED_RECORD:
        problems.append("%s is not the installation's record" % SEEDED)
    made = [n for n in after if n not in before and (n == SEEDED or (
        after[n] == b"/" and SEEDED.startswith(n + "/")))]
    return {n: c for n, c in after.items() if n not in made}, problems


def check_failed(scenario, folder, before, after, err, about):
    after, problems = seeded_as_it_may(scenario, before, after)
    record = scenario.outputs[0]
    if scenario.record and after.get(record) != before[record]:
        # Renamed, then its folder could not be synced: the new record, and an error.
        if not record_of("changed", after.get(record, b"")):
            problems.append("%s is neither the old record nor the new one" % record)
        after = dict(after, **{record: before[record]})
    if after != before:
        changed = sorted(set(before) ^ set(after)) + \
            sorted(n for n in set(before) & set(after) if before[n] != after[n])
        problems.append("files changed or left: %s" % ", ".join(changed))
    if not scenario.record:
        text = err.decode(errors="replace")
        # An input by its name; an output by its name, or as a member in its folder.
        names = [about] if about else scenario.outputs + \
            [os.path.dirname(n) for n in scenario.outputs if os.path.dirname(n)]
        if scenario.seeds:
            # No record came: the gate names the one it looked for.
            names.append(os.path.join(folder, SEEDED))
        if not any("'%s'" % n in text for n in names):
            problems.append("the message does not name %s: %r" % (" or ".join(names), text))
        if ".vexlock-" in text:
            problems.append("the message names a file of the program's own: %r" % text)
    return problems


def check_succeeded(scenario, folder, home, before, after, err):
    problems = new_outputs_right(scenario, folder, home, after)
    if scenario.seeds and after.get(SEEDED) != SHIPPED_RECORD:
        problems.append("%s is not the installation's record" % SEEDED)
    text = err.decode(errors="replace")
    for name in hidden(after):
        # Only a kept copy that could not be removed stays, and a warning names it.
        if os.path.basename(name) not in text:
            problems.append("%s left without a word" % name)
    for name, content in before.items():
        if name not in scenario.outputs and after.get(name) != content:
            problems.append("%s changed" % name)
    return problems


def check_killed(scenario, folder, home, before, after):
    """Each output wholly old or wholly new; new data never without their key."""
    after, problems = seeded_as_it_may(scenario, before, after)
    for name, content in before.items():
        if name not in scenario.outputs and not os.path.basename(name).startswith(".vexlock-") \
                and after.get(name) != content:
            problems.append("%s changed" % name)
    kind = scenario.command[0] if not scenario.record else "record"
    old = {n: before.get(n) for n in scenario.outputs}
    now = {n: after.get(n) for n in scenario.outputs}
    if kind == "record":
        record = scenario.outputs[0]
        if now[record] != old[record] and not record_of("changed", now[record] or b""):
            problems.append("%s is neither the old record nor the new one" % record)
        return problems
    if kind == "decrypt":
        out = scenario.outputs[0]
        if now[out] not in (old[out], scenario.files["plaintext"]):
            problems.append("%s is neither old nor new" % out)
        return problems
    if kind == "unpack":
        for n, member in zip(scenario.outputs, [b"first member", b"second member"]):
            if now[n] not in (old[n], member):
                problems.append("%s is neither old nor new" % n)
        return problems
    key, data = scenario.outputs
    key_new = now[key] is not None and now[key] != old[key]
    data_new = now[data] is not None and now[data] != old[data]
    if now[key] is not None and now[key] != old[key] and not is_key(now[key]):
        problems.append("%s is neither old nor a whole new key" % key)
    if data_new:
        if not key_new:
            problems.append("new %s without its key" % data)
        elif kind == "encrypt" and not decrypts(folder, home, data, key, after["plain"]):
            problems.append("new %s does not decrypt under the new key" % data)
        elif kind == "pack" and not unpacks(folder, home, data, key, [after["a"], after["b"]]):
            problems.append("new %s does not unpack under the new key" % data)
    elif key_new and old[key] is not None:
        # The one limit: a new key beside the old data; the old key is kept under a hidden name.
        if old[key] not in [after[n] for n in hidden(after)]:
            problems.append("new key beside old %s, and the old key is gone" % data)
    return problems


def check_interrupted(scenario, folder, before, after, code, err):
    """Ctrl-C before the outputs go in place: exit 130, and every file as it was."""
    after, problems = seeded_as_it_may(scenario, before, after)
    if code != 130:
        problems.append("exit %d, not 130" % code)
    if after != before:
        changed = sorted(set(before) ^ set(after)) + \
            sorted(n for n in set(before) & set(after) if before[n] != after[n])
        problems.append("files changed or left: %s" % ", ".join(changed))
    return problems


def one_run(scenario, call, when, about, mode):
    with tempfile.TemporaryDirectory(prefix="vexlock-fi-") as top, Mounted(scenario, top) as folder:
        home = os.path.join(top, "home")
        os.makedirs(home)
        scenario.prepare(folder)
        before = snapshot(folder)
        before_modes = modes(folder)
        action = {"kill": "signal=KILL", "interrupt": "signal=INT"}.get(
            mode, "error=" + fail_error(call))
        log = os.path.join(top, "log")
        code, _, err = run(scenario, folder, home,
                           ["-y", "-o", log,
                            "-e", "trace=" + call + (",renameat2" if scenario.no_flags else ""),
                            "-e", "inject=%s:%s:when=%d" % (call, action, when)])
        with open(log, encoding="utf-8", errors="replace") as f:
            injected = [l for l in f if (" %s(" % call in l and "INJECTED" in l) or
                        (mode == "kill" and "killed" in l)]
        after = snapshot(folder)
        home = home_of(scenario, folder, home)
        if mode == "kill":
            problems = check_killed(scenario, folder, home, before, after)
        elif mode == "interrupt" and code != 0:
            problems = check_interrupted(scenario, folder, before, after, code, err)
        elif code == 0:
            problems = check_succeeded(scenario, folder, home, before, after, err)
        else:
            problems = check_failed(scenario, folder, before, after, err, about)
        problems += mode_problems(scenario, before, after, before_modes, modes(folder))
        if mode == "fail" and not injected:
            problems.append("nothing was injected (the calls differ from the listing run)")
        return problems, code, err


def scenarios(password):
    plain = b"plain bytes\n"
    old_key = b"999999\n"
    record = hashlib.md5(password.encode()).hexdigest().encode() + b"abc"
    base = {"pw": password.encode() + b"\n", "md5": record, "plain": plain}

    s = []
    s.append(Scenario("encrypt onto new names",
                      ["encrypt", "plain", "out.vx", "--key-out", "k", "--password-file", "pw"],
                      dict(base), ["k", "out.vx"], False))
    s.append(Scenario("encrypt over files, --force",
                      ["encrypt", "plain", "out.vx", "--key-out", "k", "-f", "--password-file",
                       "pw"],
                      dict(base, **{"out.vx": b"old encrypted", "k": old_key}), ["k", "out.vx"],
                      True))
    s.append(Scenario("decrypt onto a new name",
                      ["decrypt", "data.vx", "plain.out", "--key-file", "key", "--password-file",
                       "pw"],
                      dict(base, **{"data.vx": None, "key": None, "plaintext": plain}),
                      ["plain.out"], False))
    s.append(Scenario("decrypt over a file, --force",
                      ["decrypt", "data.vx", "plain.out", "--key-file", "key", "-f",
                       "--password-file", "pw"],
                      dict(base, **{"data.vx": None, "key": None, "plaintext": plain,
                                    "plain.out": b"old plaintext"}),
                      ["plain.out"], True))
    members = {"a": b"member a", "b": b"member b"}
    s.append(Scenario("pack onto new names",
                      ["pack", "arc.vxa", "a", "b", "--key-out", "k", "--password-file", "pw"],
                      dict(base, **members), ["k", "arc.vxa"], False))
    s.append(Scenario("pack over files, --force",
                      ["pack", "arc.vxa", "a", "b", "--key-out", "k", "-f", "--password-file",
                       "pw"],
                      dict(base, **members, **{"arc.vxa": b"old archive", "k": old_key}),
                      ["k", "arc.vxa"], True))
    archive = {"in.vxa": None, "key": None}
    # Two folders to make: a failure to make the inner one leaves no outer one.
    s.append(Scenario("unpack into new folders",
                      ["unpack", "in.vxa", "--key-file", "key", "--output-dir", "out/sub",
                       "--password-file", "pw"],
                      dict(base, **archive), ["out/sub/1", "out/sub/2"], False))
    s.append(Scenario("unpack over files, --force",
                      ["unpack", "in.vxa", "--key-file", "key", "--output-dir", "out", "-f",
                       "--password-file", "pw"],
                      dict(base, **archive, **{"out": b"/", "out/1": b"old 1",
                                               "out/2": b"old 2"}),
                      ["out/1", "out/2"], True))
    s.append(Scenario("encrypt onto new names, no renameat2 flags",
                      ["encrypt", "plain", "out.vx", "--key-out", "k", "--password-file", "pw"],
                      dict(base), ["k", "out.vx"], False, no_flags=True))
    s.append(Scenario("encrypt over files, --force, no renameat2 flags",
                      ["encrypt", "plain", "out.vx", "--key-out", "k", "-f", "--password-file",
                       "pw"],
                      dict(base, **{"out.vx": b"old encrypted", "k": old_key}), ["k", "out.vx"],
                      True, no_flags=True))
    s.append(Scenario("unpack over files, --force, no renameat2 flags",
                      ["unpack", "in.vxa", "--key-file", "key", "--output-dir", "out", "-f",
                       "--password-file", "pw"],
                      dict(base, **archive, **{"out": b"/", "out/1": b"old 1",
                                               "out/2": b"old 2"}),
                      ["out/1", "out/2"], True, no_flags=True))
    # Names beyond letters and digits: each is tried on an empty file before anything is written.
    s.append(Scenario("encrypt onto names a probe tries first",
                      ["encrypt", "plain", "отчёт за май.vx", "--key-out", "ключ: май",
                       "--password-file", "pw"],
                      dict(base), ["ключ: май", "отчёт за май.vx"], False))
    s.append(Scenario("encrypt over files in a folder reached through a bind mount, --force",
                      ["encrypt", "plain", "vault/out.vx", "--key-out", "vault/k", "-f",
                       "--password-file", "pw"],
                      dict(base, **{"vault/out.vx": b"old encrypted", "vault/k": old_key}),
                      ["vault/k", "vault/out.vx"], True, bind="vault"))
    s.append(Scenario("encrypt onto new names, the key through a bind mount",
                      ["encrypt", "plain", "out.vx", "--key-out", "vault/k", "--password-file",
                       "pw"],
                      dict(base), ["vault/k", "out.vx"], False, bind="vault"))
    s.append(Scenario("unpack over files in a folder reached through a bind mount, --force",
                      ["unpack", "in.vxa", "--key-file", "key", "--output-dir", "vault", "-f",
                       "--password-file", "pw"],
                      dict(base, **archive, **{"vault/1": b"old 1", "vault/2": b"old 2"}),
                      ["vault/1", "vault/2"], True, bind="vault"))
    s.append(Scenario("encrypt over files in a folder reached through a FUSE mirror, --force",
                      ["encrypt", "plain", "vault/out.vx", "--key-out", "vault/k", "-f",
                       "--password-file", "pw"],
                      dict(base, **{"vault/out.vx": b"old encrypted", "vault/k": old_key}),
                      ["vault/k", "vault/out.vx"], True, bind="vault", mirror=True))
    s.append(Scenario("encrypt onto new names, the key through a FUSE mirror",
                      ["encrypt", "plain", "out.vx", "--key-out", "vault/k", "--password-file",
                       "pw"],
                      dict(base), ["vault/k", "out.vx"], False, bind="vault", mirror=True))
    s.append(Scenario("password record replaced", ["changed"], {"md5": record}, ["md5"], True,
                      record=True))
    # The file the link leads to is replaced; the link stays.
    s.append(Scenario("password record replaced through a link", ["changed"],
                      {"md5": Link("real/md5"), "real/md5": record}, ["real/md5"], True,
                      record=True))
    if INSTALLED_CLI:
        s.append(Scenario("encrypt, the record seeded on first use",
                          ["encrypt", "plain", "out.vx", "--key-out", "k", "--password-file",
                           "pw"],
                          dict({n: c for n, c in base.items() if n != "md5"}, home=b"/"),
                          ["k", "out.vx"], False, seeds=True))
    return s


def make_inputs(scenarios_list, home):
    """The encrypted inputs, made by the program itself, with the keys it drew."""
    with tempfile.TemporaryDirectory(prefix="vexlock-fi-make-") as top:
        first = scenarios_list[0]
        for name in ("pw", "md5"):
            with open(os.path.join(top, name), "wb") as f:
                f.write(first.files[name])
        env = environment(home)
        with open(os.path.join(top, "p"), "wb") as f:
            f.write(first.files["plain"])
        for name, content in (("m1", b"first member"), ("m2", b"second member")):
            with open(os.path.join(top, name), "wb") as f:
                f.write(content)
        subprocess.run([ARGS.cli, "pack", "in.vxa", "m1", "m2", "--key-out", "k",
                        "--password-file", "pw", "-q"], cwd=top, env=env, check=True)
        with open(os.path.join(top, "k"), "rb") as f:
            key = f.read()
        subprocess.run([ARGS.cli, "encrypt", "p", "data.vx", "--key-out", "k1",
                        "--password-file", "pw", "-q"], cwd=top, env=env, check=True)
        with open(os.path.join(top, "k1"), "rb") as f:
            key1 = f.read()
        with open(os.path.join(top, "data.vx"), "rb") as f:
            data = f.read()
        with open(os.path.join(top, "in.vxa"), "rb") as f:
            arc = f.read()
    for s in scenarios_list:
        if "data.vx" in s.files:
            s.files["data.vx"] = data
            s.files["key"] = key1
        if "in.vxa" in s.files:
            s.files["in.vxa"] = arc
            s.files["key"] = key


def install(prefix, record_from_program, record):
    """The command line copied into prefix/bin, with the installation's record where it looks
    for it; the copy's path."""
    global INSTALLED_CLI, SHIPPED_RECORD
    folder = os.path.join(prefix, "bin")
    os.makedirs(folder)
    INSTALLED_CLI = os.path.join(folder, "vexlock-cli")
    shutil.copy2(ARGS.cli, INSTALLED_CLI)
    shipped = os.path.normpath(os.path.join(folder, record_from_program))
    os.makedirs(os.path.dirname(shipped), exist_ok=True)
    with open(shipped, "wb") as f:
        f.write(record)
    SHIPPED_RECORD = record


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--record-writer", required=True)
    parser.add_argument("--password", required=True)
    # Where the installed command line finds the installation's record, from its own folder;
    # without it, its first use is not tried.
    parser.add_argument("--installed-record")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("-v", "--verbose", action="store_true")
    ARGS = parser.parse_args()

    if shutil.which("strace") is None:
        print("SKIP: strace is not installed")
        return SKIP
    if not strace_works():
        print("SKIP: strace cannot trace its child here (ptrace refused, say by a container's "
              "seccomp policy)")
        return SKIP

    home = tempfile.mkdtemp(prefix="vexlock-fi-home-")
    prefix = tempfile.mkdtemp(prefix="vexlock-fi-prefix-")
    try:
        if ARGS.installed_record:
            install(prefix, ARGS.installed_record,
                    hashlib.md5(ARGS.password.encode()).hexdigest().encode() + b"abc")
        all_scenarios = scenarios(ARGS.password)
        if not mounts_work(False):
            skipped = [sc for sc in all_scenarios if sc.bind]
            print("SKIP %d scenarios through a bind mount: mounting is refused here (needs root)" %
                  len(skipped))
            all_scenarios = [sc for sc in all_scenarios if not sc.bind]
        elif not mounts_work(True):
            skipped = [sc for sc in all_scenarios if sc.mirror]
            print("SKIP %d scenarios through a FUSE mirror: bindfs is missing or refused" %
                  len(skipped))
            all_scenarios = [sc for sc in all_scenarios if not sc.mirror]
        make_inputs(all_scenarios, home)
        cases = []
        for s in all_scenarios:
            for call, when, target, about in list_calls(s):
                cases.append((s, call, when, target, about, "fail"))
                if call in KILL_CALLS:
                    cases.append((s, call, when, target, about, "kill"))
                    # The record writer stands in for the windows, which take no Ctrl-C.
                    if not s.record:
                        cases.append((s, call, when, target, about, "interrupt"))
        faults = []
        with concurrent.futures.ThreadPoolExecutor(max_workers=ARGS.jobs) as pool:
            futures = {pool.submit(one_run, s, call, when, about, mode):
                       (s, call, when, target, mode)
                       for s, call, when, target, about, mode in cases}
            for future in concurrent.futures.as_completed(futures):
                s, call, when, target, mode = futures[future]
                what = "%s: %s #%d (%s) %s" % (s.name, call, when, target,
                                               {"kill": "killed", "interrupt": "interrupted"}.get(
                                                   mode, "failed"))
                try:
                    problems, code, err = future.result()
                except Exception as e:  # a run that hangs or cannot start is a fault too
                    problems, code, err = ["%s" % e], -1, b""
                if problems:
                    faults.append("%s, exit %d: %s; stderr: %s" %
                                  (what, code, "; ".join(problems),
                                   err.decode(errors="replace").strip()))
                elif ARGS.verbose:
                    print("ok   %s, exit %d" % (what, code))
        for fault in sorted(faults):
            print("FAULT " + fault)
        kills = sum(1 for c in cases if c[5] == "kill")
        stops = sum(1 for c in cases if c[5] == "interrupt")
        print("%d runs (%d failed calls, %d kills, %d Ctrl-C) over %d scenarios, %d faults" %
              (len(cases), len(cases) - kills - stops, kills, stops, len(all_scenarios),
               len(faults)))
        return 1 if faults else 0
    finally:
        shutil.rmtree(home, ignore_errors=True)
        shutil.rmtree(prefix, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
