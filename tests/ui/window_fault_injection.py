#!/usr/bin/env python3
"""Fails each system call that the windows' steps make on their own files, one call per run,
and checks what the windows show and what is left. The steps run in window_step_driver on the
offscreen platform, each scenario a few steps one after another. Either a step shows what it
shows without faults, its outputs are whole and were synced after their last write (with the
folder of a new one), or it shows its failure ("Ошибка", or the error report of the password
window), its source and the password record are byte for byte as before, its output holds what
the windows allow (the old bytes, or the first bytes of the new ones) and no other file is left.
Then kills the driver (SIGKILL) at each write, close, rename, link and sync: the password record
is the old one or a new one, and every source is whole.

strace -P limits tracing, and so the count of each call, to the scenario's own names (relative and
absolute: -P compares the texts), so the n-th call is the same call in every run whatever else the
toolkit does. The calls are listed by one run without faults; whatever calls the steps make on
their files are tried, so a new call needs no change here. The driver names its temporary files
(the password record's) in order, so they are traced as well. A failed write, sync, truncation,
rename or link, a failed close of a file written or of a source, and a failed read of a source
must show: a step that ends as without faults after one of them hid it.

    window_fault_injection.py --driver PATH --password TEXT [--jobs N] [-v]
"""

import argparse
import concurrent.futures
import hashlib
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from strace_runs import cap_runs, strace_works  # noqa: E402

SKIP = 77
# A long run of one call on one file (the byte loop): its first and last few only.
RUN_CAP = 3
WRITES = {"write", "pwrite64", "writev", "pwritev", "pwritev2"}
SYNCS = {"fsync", "fdatasync", "syncfs"}
RENAMES = {"rename", "renameat", "renameat2"}
KILL_CALLS = WRITES | SYNCS | RENAMES | {"close", "link", "linkat", "ftruncate"}
# Whatever they do, the step cannot end as if they had worked.
SHOWN_CALLS = WRITES | SYNCS | RENAMES | {"link", "linkat", "ftruncate"}
READS = {"read", "pread64", "readv", "preadv", "preadv2"}
# The names the driver gives its temporary files, in the order it makes them.
TEMPORARIES = [".vexlock-%06d" % n for n in (1, 2, 3)]
# Several blocks of the byte loop.
SIZE = 3 * 256 * 1024 + 4321
NEW_PASSWORD = "changed"
ARGS = None


def fail_error(call):
    return "ENOSPC" if call in WRITES or call in SYNCS else "EIO"


class HardLink:
    """A second name of a file of the scenario."""

    def __init__(self, target):
        self.target = target


class Scenario:
    def __init__(self, name, steps, files, outputs, as_user=False, refused=False, sizes=None):
        self.name = name
        self.steps = steps  # the driver's arguments
        self.files = files  # relative path -> bytes, or a HardLink
        self.outputs = outputs  # names a step may write
        # Run as another user in a folder that takes no new file (md5 alone may be written).
        self.as_user = as_user
        # The last step refuses, without faults too.
        self.refused = refused
        # The size an output has after a run without faults.
        self.sizes = sizes or {}
        self.clean_lines = None
        self.clean_after = None
        self.clean_problems = []

    def prepare(self, folder):
        for name, content in self.files.items():
            path = os.path.join(folder, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            if isinstance(content, HardLink):
                os.link(os.path.join(folder, content.target), path)
                continue
            with open(path, "wb") as f:
                f.write(content)
        if self.as_user:
            os.chown(os.path.join(folder, "md5"), 65534, 65534)
            os.chmod(folder, 0o755)

    def traced_names(self, folder):
        names = set(self.files) | set(self.outputs) | {"md5"} | set(TEMPORARIES)
        folders = {os.path.dirname(n) for n in names} - {""}
        traced = []
        for name in sorted(names | folders):
            traced += [name, os.path.join(folder, name)]
        return traced + [".", folder]


def snapshot(folder):
    files = {}
    for root, _, names in os.walk(folder):
        for n in names:
            with open(os.path.join(root, n), "rb") as f:
                files[os.path.relpath(os.path.join(root, n), folder)] = f.read()
    return files


def is_record(content, password):
    digest = hashlib.md5(password.encode()).hexdigest().encode()
    return len(content) == 35 and content[:32] == digest and re.fullmatch(rb"[a-z]{3}",
                                                                          content[32:])


def environment(runtime=None):
    env = dict(os.environ)
    if runtime:
        env["XDG_RUNTIME_DIR"] = runtime
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "VEXLOCK_RECORD_DIR"):
        env.pop(name, None)
    env["QT_QPA_PLATFORM"] = "offscreen"
    # LeakSanitizer traces the process at its end, which it cannot under strace.
    env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":")
    return env


def run(scenario, folder, log, strace_options):
    argv = ["strace", "-f", "-qq", "-y", "-o", log]
    for name in scenario.traced_names(folder):
        argv += ["-P", name]
    argv += strace_options + ["--"]
    if scenario.as_user:
        argv += ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
    argv += [ARGS.driver] + scenario.steps
    # A group of its own: a run that hangs is ended with its tracer, by the group's id (a TERM to
    # strace alone would detach it and leave the driver running).
    runtime = os.path.join(os.path.dirname(folder), "runtime")
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    if scenario.as_user:
        os.chown(runtime, 65534, 65534)
    p = subprocess.Popen(argv, cwd=folder, env=environment(runtime), stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
    try:
        out, err = p.communicate(timeout=120)
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, signal.SIGKILL)
        p.communicate()
        raise RuntimeError("the run did not end in 120 s")
    lines = []
    for line in out.decode(errors="replace").splitlines():
        try:
            lines.append(json.loads(line))
        except ValueError:
            pass
    # strace names each relative -P name it found at start.
    err = "\n".join(l for l in err.decode(errors="replace").splitlines()
                    if not l.startswith("strace: Requested path"))
    return p.returncode, lines, err


CALL = re.compile(r"^(\d+) +(\w+)\((.*?)(?:\) += (-?\w+)|<unfinished \.\.\.>)")


def read_log(log):
    """Each call of the log: (pid, call, arguments, result or None)."""
    calls = []
    with open(log, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = CALL.match(line)
            if m and "resumed>" not in line:
                calls.append((int(m.group(1)), m.group(2), m.group(3), m.group(4), line))
    return calls


def names_of(args):
    return re.findall(r'"((?:[^"\\]|\\.)*)"', args)


def target(args):
    """The file a call works on: its descriptor's path, or its first name."""
    m = re.match(r"-?\d+<([^>]*)>", args)
    if m:
        return m.group(1)
    names = names_of(args)
    return names[0] if names else args.split(",")[0]


def opened_for_writing(calls):
    """For each close among the calls: whether the descriptor was opened for writing."""
    writable = {}
    closes = []
    for _, call, args, result, _ in calls:
        if call in ("open", "openat", "creat") and result and result.isdigit():
            writable[result] = call == "creat" or "O_WRONLY" in args or "O_RDWR" in args
        elif call == "close":
            closes.append(writable.get(args.split("<")[0], False))
    return closes


def list_calls(scenario):
    """Each call on the scenario's files, in the steps' thread: (call, its number among the
    traced calls of that kind, the file it works on)."""
    with tempfile.TemporaryDirectory(prefix="vexlock-wfi-") as top:
        folder = os.path.join(top, "w")
        os.makedirs(folder)
        scenario.prepare(folder)
        before = snapshot(folder)
        log = os.path.join(top, "log")
        code, lines, err = run(scenario, folder, log, [])
        if code != 0:
            raise RuntimeError("%s: the run without faults ended with %d: %s" %
                               (scenario.name, code, err))
        scenario.clean_lines = lines
        scenario.clean_after = snapshot(folder)
        scenario.clean_problems = [] if scenario.refused else \
            synced_after_writes(scenario, folder, before, log)
        for name, size in scenario.sizes.items():
            if len(scenario.clean_after.get(name, b"")) != size:
                scenario.clean_problems.append("%s is not %d bytes long" % (name, size))
        calls = read_log(log)
    main_pid = calls[0][0] if calls else 0
    counts = {}
    listed = []
    calls = [c for c in calls if c[0] == main_pid]
    closes = iter(opened_for_writing(calls))
    sources = {n for n in scenario.files if n != "md5" and n not in scenario.outputs}
    for _, call, args, _, _ in calls:
        counts[call] = counts.get(call, 0) + 1
        name = stable_name(folder, target(args))
        shown = call in SHOWN_CALLS or (call in READS and name in sources)
        if call == "close":
            shown = next(closes) or name in sources
        listed.append((call, counts[call], name, shown))
    return cap_runs(listed, RUN_CAP)


def stable_name(folder, path):
    """A call's file relative to the folder; a temporary file's random name is the same in every
    run, so its calls count as one file's."""
    name = os.path.relpath(os.path.join(folder, path), folder)
    head, base = os.path.split(name)
    return os.path.join(head, ".vexlock-*") if base.startswith(".vexlock-") else name


def visible(line):
    return {k: line.get(k) for k in ("step", "status", "shown", "key", "gate", "report")}


def shows_failure(line):
    return line.get("status") == "Ошибка" or line.get("gate") == "Ошибка" or \
        bool(line.get("report"))


def synced_after_writes(scenario, folder, before, log):
    """Problems: an output written and not synced after its last write, or a new one whose folder
    was not synced after it was made."""
    problems = []
    calls = read_log(log)

    def synced(path, start, end=None):
        return any(c[1] in ("fsync", "fdatasync") and target(c[2]) == path and c[3] == "0"
                   for c in calls[start:end])

    def last_write_to(path, end=None):
        return max((i for i, c in enumerate(calls[:end]) if c[1] in WRITES and
                    target(c[2]) == path), default=None)

    for name in scenario.outputs:
        path = os.path.join(folder, name)
        # A file written beside the output and renamed over it: on the disk before the rename,
        # and the rename once the folder is.
        renames = [i for i, c in enumerate(calls) if c[1] in RENAMES and c[3] == "0" and
                   len(names_of(c[2])) == 2 and
                   os.path.join(folder, names_of(c[2])[1]) == path]
        if renames:
            moved = os.path.join(folder, names_of(calls[renames[-1]][2])[0])
            written = last_write_to(moved, renames[-1])
            if written is not None and not synced(moved, written, renames[-1]):
                problems.append("%s renamed over %s before it was synced" %
                                (os.path.basename(moved), name))
            if not any(c[1] == "fsync" and target(c[2]) == os.path.dirname(path) and
                       c[3] == "0" for c in calls[renames[-1]:]):
                problems.append("the folder of %s not synced after the rename" % name)
        last_write = last_write_to(path)
        if last_write is None:
            continue
        if not synced(path, last_write):
            problems.append("%s not synced after its last write" % name)
        if name not in before:
            where = os.path.dirname(path)
            if not any((c[1] == "fsync" and target(c[2]) == where or c[1] == "syncfs") and
                       c[3] == "0" for c in calls[last_write:]):
                problems.append("the folder of the new %s not synced" % name)
    return problems


def record_problems(scenario, before, after):
    if after.get("md5") == before.get("md5"):
        return []
    if "password-apply" in scenario.steps and is_record(after.get("md5", b""), NEW_PASSWORD):
        return []
    return ["md5 is neither the old record nor the new one"]


def check_files(scenario, before, after, killed):
    problems = record_problems(scenario, before, after)
    for name, content in before.items():
        if name == "md5" or name in scenario.outputs:
            continue
        if after.get(name) != content:
            problems.append("%s changed" % name)
    if killed:
        return problems
    for name, content in after.items():
        if name == "md5":
            continue
        if os.path.basename(name).startswith(".vexlock-"):
            problems.append("%s left" % name)
        elif name in scenario.outputs:
            new = scenario.clean_after.get(name, b"")
            if content != before.get(name) and not new.startswith(content):
                problems.append("%s holds neither its old bytes nor the first of its new" %
                                name)
        elif name not in before:
            problems.append("%s left" % name)
    return problems


def one_run(scenario, call, when, name, shown, mode):
    with tempfile.TemporaryDirectory(prefix="vexlock-wfi-") as top:
        folder = os.path.join(top, "w")
        os.makedirs(folder)
        if scenario.as_user:
            os.chmod(top, 0o755)
        scenario.prepare(folder)
        before = snapshot(folder)
        action = "signal=KILL" if mode == "kill" else "error=" + fail_error(call)
        log = os.path.join(top, "log")
        code, lines, err = run(scenario, folder, log,
                               ["-e", "inject=%s:%s:when=%d" % (call, action, when)])
        after = snapshot(folder)
        calls = read_log(log)
        injected = [c for c in calls if c[1] == call and "INJECTED" in c[4]]
        problems = []
        if mode != "kill" and [stable_name(folder, target(c[2])) for c in injected] != [name]:
            problems.append("not injected into %s (the calls differ from the listing run)" % name)
        if mode == "kill":
            if code != -signal.SIGKILL and code != 128 + signal.SIGKILL and injected:
                problems.append("not killed (exit %d)" % code)
            return problems + check_files(scenario, before, after, True), code, err
        if code != 0:
            problems.append("the driver ended with %d" % code)
        clean = scenario.clean_lines
        all_shown = len(lines) == len(clean) and \
            all(visible(a) == visible(b) for a, b in zip(lines, clean))
        if all_shown and not scenario.refused:
            if shown:
                problems.append("the failure was not shown")
            if after.keys() != scenario.clean_after.keys() or any(
                    after[n] != scenario.clean_after[n] for n in after if n != "md5"):
                problems.append("shown as done, but the files differ from a run without faults")
            problems += record_problems(scenario, before, after)
            problems += synced_after_writes(scenario, folder, before, log)
            return problems, code, err
        for i, line in enumerate(lines):
            if i < len(clean) and visible(line) == visible(clean[i]):
                continue
            if not shows_failure(line):
                problems.append("step %d (%s) shows neither its outcome nor a failure: %s" %
                                (i + 1, line.get("step"), json.dumps(line, ensure_ascii=False)))
            elif i != len(lines) - 1:
                problems.append("steps went on after a failure")
        if lines and not shows_failure(lines[-1]) and len(lines) < len(clean):
            problems.append("the steps ended without a failure after step %d" % len(lines))
        problems += check_files(scenario, before, after, False)
        if lines and shows_failure(lines[-1]) and after.get("md5") != before.get("md5") and \
                not record_stands(calls, folder, call):
            problems.append("a new md5 left by a change that failed before it was on the disk")
        return problems, code, err


def record_stands(calls, folder, failed_call):
    """Whether the new record was on the disk before the call that failed: renamed over md5,
    or rewritten in place and synced."""
    record = os.path.join(folder, "md5")
    for _, call, args, result, line in calls:
        if "INJECTED" in line and call == failed_call:
            return False
        if result != "0":
            continue
        if call in RENAMES and len(names_of(args)) == 2 and \
                os.path.join(folder, names_of(args)[1]) == record:
            return True
        if call in ("fsync", "fdatasync") and target(args) == record:
            return True
    return False


def scenarios(password):
    record = hashlib.md5(password.encode()).hexdigest().encode() + b"abc"
    plain = bytes((i * 31 + i // 251) & 0xFF for i in range(SIZE))
    second = bytes((i * 17 + 5) & 0xFF for i in range(SIZE // 3))
    base = {"md5": record}
    s = []
    encrypt = ["gate", "encrypt-file", "encrypt-file", "plain", "out.vx"]
    s.append(Scenario("encrypt a file onto a new name", encrypt, dict(base, plain=plain),
                      ["out.vx"]))
    s.append(Scenario("encrypt a file over a file", encrypt,
                      dict(base, plain=plain, **{"out.vx": b"old encrypted"}), ["out.vx"]))
    # What is left of a longer file beyond the new bytes must go.
    s.append(Scenario("encrypt a file over a longer file", encrypt,
                      dict(base, plain=plain, **{"out.vx": b"old" * SIZE}), ["out.vx"],
                      sizes={"out.vx": SIZE}))
    decrypt = ["gate", "decrypt-file", "decrypt-file", "data.vx", "plain.out"]
    s.append(Scenario("decrypt a file onto a new name", decrypt,
                      dict(base, **{"data.vx": plain}), ["plain.out"]))
    s.append(Scenario("decrypt a file over a file", decrypt,
                      dict(base, **{"data.vx": plain, "plain.out": b"old plain"}),
                      ["plain.out"]))
    archive = ["gate", "encrypt-archive", "archive-start", "a", "arc.vxa", "archive-add", "b",
               "archive-finish"]
    s.append(Scenario("archive: start, add, finish onto a new name", archive,
                      dict(base, a=plain, b=second), ["arc.vxa"]))
    s.append(Scenario("archive: start, add, finish over a file", archive,
                      dict(base, a=plain, b=second, **{"arc.vxa": b"old archive"}),
                      ["arc.vxa"]))
    members = ["gate", "decrypt-archive", "scan", "in.vxa", "extract", "m1", "extract", "m2"]
    s.append(Scenario("archive: scan, each member onto new names", members,
                      dict(base, **{"in.vxa": None}), ["m1", "m2"]))
    s.append(Scenario("archive: scan, each member over files", members,
                      dict(base, **{"in.vxa": None, "m1": b"old 1", "m2": b"old 2"}),
                      ["m1", "m2"]))
    change = ["password-ok", password, "password-apply", NEW_PASSWORD]
    s.append(Scenario("change password", change, dict(base), ["md5"]))
    s.append(Scenario("change password, the folder takes no new file", change, dict(base),
                      ["md5"], as_user=True))
    # Refused without faults: the output is the source under another name. A fault must not
    # get the step past that check.
    s.append(Scenario("archive onto a second name of its source",
                      ["gate", "encrypt-archive", "archive-start", "priv/a", "pub/a-link"],
                      dict(base, **{"priv/a": plain, "pub/a-link": HardLink("priv/a")}), [],
                      refused=True))
    s.append(Scenario("member onto a second name of the archive",
                      ["gate", "decrypt-archive", "scan", "in.vxa", "extract", "pub/in-link"],
                      dict(base, **{"in.vxa": None, "pub/in-link": HardLink("in.vxa")}), [],
                      refused=True))
    s.append(Scenario("encrypt a file onto a second name of its source",
                      ["gate", "encrypt-file", "encrypt-file", "priv/a", "pub/a-link"],
                      dict(base, **{"priv/a": plain, "pub/a-link": HardLink("priv/a")}), [],
                      refused=True))
    return s


def make_archive(all_scenarios):
    """The archive the member scenarios read, made by the driver itself."""
    maker = next(s for s in all_scenarios if s.name.startswith("archive: start"))
    with tempfile.TemporaryDirectory(prefix="vexlock-wfi-make-") as folder:
        maker.prepare(folder)
        subprocess.run([ARGS.driver] + maker.steps, cwd=folder, env=environment(), check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(os.path.join(folder, "arc.vxa"), "rb") as f:
            archive = f.read()
    for s in all_scenarios:
        if "in.vxa" in s.files:
            s.files["in.vxa"] = archive


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--jobs", type=int, default=min(8, max(2, (os.cpu_count() or 2) // 2)))
    parser.add_argument("-k", "--only", help="scenarios whose name holds this text")
    parser.add_argument("-v", "--verbose", action="store_true")
    ARGS = parser.parse_args()
    # The runs start in folders of their own.
    ARGS.driver = os.path.abspath(ARGS.driver)

    if shutil.which("strace") is None:
        print("SKIP: strace is not installed")
        return SKIP
    if not strace_works():
        print("SKIP: strace cannot trace its child here (ptrace refused, say by a container's "
              "seccomp policy)")
        return SKIP

    all_scenarios = scenarios(ARGS.password)
    make_archive(all_scenarios)
    if ARGS.only:
        all_scenarios = [s for s in all_scenarios if ARGS.only in s.name]
    faults = []
    cases = []
    for s in all_scenarios:
        calls = list_calls(s)
        if not s.clean_lines or shows_failure(s.clean_lines[-1]) != s.refused or \
                len(s.clean_lines) != step_count(s.steps):
            faults.append("%s: without faults it shows %s" %
                          (s.name, json.dumps(s.clean_lines, ensure_ascii=False)))
            continue
        faults += ["%s: without faults: %s" % (s.name, p) for p in s.clean_problems]
        for call, when, name, shown in calls:
            cases.append((s, call, when, name, shown, "fail"))
            if call in KILL_CALLS:
                cases.append((s, call, when, name, shown, "kill"))
    with concurrent.futures.ThreadPoolExecutor(max_workers=ARGS.jobs) as pool:
        futures = {pool.submit(one_run, *case): case for case in cases}
        for future in concurrent.futures.as_completed(futures):
            s, call, when, name, _, mode = futures[future]
            what = "%s: %s #%d (%s) %s" % (s.name, call, when, name,
                                           "killed" if mode == "kill" else "failed")
            try:
                problems, code, err = future.result()
            except Exception as e:  # a run that hangs or cannot start is a fault too
                problems, code, err = [str(e)], -1, ""
            if problems:
                faults.append("%s, exit %d: %s; stderr: %s" %
                              (what, code, "; ".join(problems), err.strip()[-400:]))
            elif ARGS.verbose:
                print("ok   %s" % what)
    for fault in sorted(faults):
        print("FAULT " + fault)
    kills = sum(1 for c in cases if c[5] == "kill")
    print("%d runs (%d failed calls, %d kills) over %d scenarios, %d faults" %
          (len(cases), len(cases) - kills, kills, len(all_scenarios), len(faults)))
    return 1 if faults else 0


# The driver's steps and how many arguments each takes.
STEP_ARGUMENTS = {"gate": 1, "encrypt-file": 2, "decrypt-file": 2, "archive-start": 2,
                  "archive-add": 1, "archive-finish": 0, "scan": 1, "extract": 1,
                  "password-ok": 1, "password-apply": 1}


def step_count(argv):
    count, i = 0, 0
    while i < len(argv):
        i += 1 + STEP_ARGUMENTS[argv[i]]
        count += 1
    return count

if __name__ == "__main__":
    sys.exit(main())
