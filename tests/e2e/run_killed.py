#!/usr/bin/env python3
"""End-to-end: the built program killed (SIGKILL) in the middle of its work.

A power cut or a killed process may stop a step anywhere. Each scenario starts a byte step
of the real program on a large file (or "Применить" in the change-password window), kills
the program while the step is under way, and then shows that nothing the step only read has
changed: the source byte for byte, the password record either the old or the new one, and
that the program starts again and opens its windows with that record's password.

    python3 tests/e2e/run_killed.py --program build/vexlock --record build/default-md5 \\
        --password "$(cat build/default-password)" [--screenshots DIR] [SCENARIO ...]

The X server, the sessions and the exit statuses are those of run_e2e.py.
"""

import hashlib
import os
import random
import signal
import shutil
import sys

sys.dont_write_bytecode = True  # no compiled copy of run_e2e.py left in the source tree
import run_e2e as e2e  # noqa: E402
from run_e2e import STEP_WAIT, WAIT, poll  # noqa: E402

# Large enough that a step lasts a good part of a second even in an optimised build; the
# file is sparse, with random blocks, so making it costs next to nothing.
BIG = 512 * 1024 * 1024
SEPARATOR = b"|end|"

# Places of the controls that the scenarios use (left, top, width, height).
ENCRYPT_FILE = {"source": (16, 160, 266, 23), "output": (17, 286, 265, 23),
                "start": (22, 328, 131, 33)}
DECRYPT_FILE = {"source": (16, 160, 266, 23), "key": (200, 208, 97, 23),
                "output": (17, 286, 265, 23), "start": (22, 328, 131, 33)}
ENCRYPT_ARCHIVE = {"source": (19, 145, 233, 23), "archive": (19, 216, 233, 23),
                   "start": (63, 290, 178, 35)}
DECRYPT_ARCHIVE = {"archive": (19, 160, 233, 23), "scan": (63, 248, 178, 35),
                   "output": (144, 193, 144, 23), "key": (176, 288, 112, 23),
                   "extract": (88, 224, 124, 32)}
CHANGE_PASSWORD = {"password": (67, 190, 180, 23), "ok": (104, 225, 108, 37),
                   "apply": (106, 227, 104, 33), "back": (184, 352, 103, 34)}

KILLED = {}


def killed(fn):
    KILLED[fn.__name__] = fn
    return fn


def big_file(path, seed, tail=b""):
    """A sparse file of BIG bytes with random blocks along it (none holds the separator),
    then tail."""
    rng = random.Random(seed)
    with open(path, "wb") as f:
        f.truncate(BIG)
        for offset in range(0, BIG, 64 * 1024 * 1024):
            block = bytes(rng.getrandbits(8) for _ in range(4096)).replace(SEPARATOR, b"")
            f.seek(offset)
            f.write(block)
        f.seek(BIG)
        f.write(tail)


def digest(path):
    h = hashlib.md5()
    with open(path, "rb") as f:
        while chunk := f.read(1 << 20):
            h.update(chunk)
    return h.hexdigest()


def size_of(path):
    try:
        return os.path.getsize(path)
    except OSError:
        return 0


def kill_while_growing(s, output, full):
    """Waits until the step's output has grown twice and is still short of full, then kills
    the program at once; returns the output's size at the kill."""
    s.step(f"wait for {os.path.basename(output)} to grow, then kill the program")
    seen = []

    def growing():
        s.ensure_running()
        size = size_of(output)
        if size and (not seen or size != seen[-1]):
            seen.append(size)
        return True if len(seen) >= 2 else None
    if poll(growing, STEP_WAIT, 0.001) is None:
        s.fail("the output to grow", f"sizes seen {seen}")
    os.kill(s.proc.pid, signal.SIGKILL)
    s.proc.wait(WAIT)
    at_kill = size_of(output)
    s.expect(0 < at_kill < full, f"the step killed in its middle (output under {full} bytes)",
             f"{at_kill} bytes written, sizes seen {seen}")
    return at_kill


def starts_again(s, record, password):
    """The program starts again after the kill, with the record as it was left, and its
    windows open with that record's password."""
    s.step("look at the password record after the kill")
    with open(os.path.join(s.run_dir, "md5"), "rb") as f:
        left = f.read()
    s.expect(left == record, f"md5 holding {e2e.show(record)}", e2e.show(left))
    s.step("start the program again")
    s.start()
    window = s.open_from_menu("Зашифровать файл", "Crypt file")
    s.unlock(window, password)
    s.back(window, (184, 352, 103, 39))


def unchanged(s, path, expected_digest, what):
    s.step(f"compare {what} with its copy from before the kill")
    s.expect(digest(path) == expected_digest, f"{what} byte for byte unchanged",
             "its bytes changed")


def old_record(s):
    with open(os.path.join(s.run_dir, "md5"), "rb") as f:
        return f.read()


def kill_byte_step(s, menu, title, fields, start, source, seed, output, size):
    """Fills a file window's fields, starts its step on a big source and kills the program
    while the output grows; the source and the record must come through."""
    big_file(source, seed)
    before, record = digest(source), old_record(s)
    window = s.open_from_menu(menu, title)
    s.unlock(window)
    s.step(f"fill the window \"{title}\"")
    for rect, text, what in fields:
        s.fill_edit(window, rect, text, what)
    window.click(start)
    kill_while_growing(s, output, size)
    unchanged(s, source, before, "the source")
    starts_again(s, record, e2e.PASSWORD)


@killed
def killed_encrypting(s):
    source = os.path.join(s.files, "большой исходный.bin")
    output = os.path.join(s.files, "зашифрованный.bin")
    kill_byte_step(s, "Зашифровать файл", "Crypt file",
                   [(ENCRYPT_FILE["source"], source, "the source path field"),
                    (ENCRYPT_FILE["output"], output, "the encrypted-file path field")],
                   ENCRYPT_FILE["start"], source, 1, output, BIG)


@killed
def killed_decrypting(s):
    source = os.path.join(s.files, "зашифрованный.bin")
    output = os.path.join(s.files, "расшифрованный.bin")
    kill_byte_step(s, "Расшифровать файл", "Uncrypt file",
                   [(DECRYPT_FILE["source"], source, "the encrypted-file path field"),
                    (DECRYPT_FILE["key"], "372915", "the key field"),
                    (DECRYPT_FILE["output"], output, "the decrypted-file path field")],
                   DECRYPT_FILE["start"], source, 2, output, BIG)


@killed
def killed_writing_archive(s):
    source = os.path.join(s.files, "член архива.bin")
    archive = os.path.join(s.files, "архив.vx")
    kill_byte_step(s, "Зашифровать архив", "Crypt archive",
                   [(ENCRYPT_ARCHIVE["source"], source, "the source path field"),
                    (ENCRYPT_ARCHIVE["archive"], archive, "the archive path field")],
                   ENCRYPT_ARCHIVE["start"], source, 3, archive, BIG + len(SEPARATOR))


@killed
def killed_extracting(s):
    archive = os.path.join(s.files, "архив.vx")
    output = os.path.join(s.files, "восстановленный.bin")
    big_file(archive, 4, tail=SEPARATOR)
    before, record = digest(archive), old_record(s)
    window = s.open_from_menu("Расшифровать архив", "Uncrypt archive")
    s.unlock(window)
    s.step("scan the archive")
    s.fill_edit(window, DECRYPT_ARCHIVE["archive"], archive, "the archive path field")
    window.click(DECRYPT_ARCHIVE["scan"])
    s.wait_status(window, "Ожидание ответа", timeout=STEP_WAIT * 4)
    s.step("fill the member row")
    s.fill_edit(window, DECRYPT_ARCHIVE["key"], "372915", "the key field")
    s.fill_edit(window, DECRYPT_ARCHIVE["output"], output, "the output path field")
    window.click(DECRYPT_ARCHIVE["extract"])
    kill_while_growing(s, output, BIG)
    unchanged(s, archive, before, "the archive")
    starts_again(s, record, e2e.PASSWORD)


# "Применить" writes 35 bytes, far too quickly to be caught by watching. A tracer holds the
# program at a chosen system call of the record's replacement instead, and the program is
# killed there: the new record written but not yet in place, about to be put in place, and
# just put in place.
APPLY_STOPS = [
    ("the new record written, not yet in place", ["fdatasync", "fsync"], "delay_enter", False),
    ("the new record about to replace the old", ["rename", "renameat", "renameat2"],
     "delay_enter", False),
    ("the new record just in place", ["rename", "renameat", "renameat2"], "delay_exit", True),
]
SYSCALL_NUMBERS = {"fdatasync": 75, "fsync": 74, "rename": 82, "renameat": 264,
                   "renameat2": 316}


def held_at(pid, names):
    """Whether the program's main thread is stopped by the tracer in one of the calls."""
    try:
        with open(f"/proc/{pid}/syscall") as f:
            number = f.read().split()[0]
        with open(f"/proc/{pid}/status") as f:
            stopped = any(line.startswith("State:\tt") for line in f)
    except (OSError, IndexError):
        return False
    return stopped and number.isdigit() and int(number) in {SYSCALL_NUMBERS[n] for n in names}


def thread_state(pid):
    """The call and the state of the program's main thread, for a failure's message."""
    try:
        with open(f"/proc/{pid}/syscall") as f:
            call = f.read().split()[0]
        with open(f"/proc/{pid}/status") as f:
            state = next(line for line in f if line.startswith("State:")).split(None, 1)[1]
    except (OSError, IndexError, StopIteration):
        return "the program has gone"
    return f"its main thread is in call {call}, {state.strip()}"


def ended(pid):
    """Whether the process has ended (a zombie waiting for its parent has)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] in ("Z", "X")
    except (OSError, IndexError):
        return True


def traced_program(s):
    """The program's process under the tracer that s.proc runs (the tracer forks short-lived
    children of its own first, to learn what the system offers)."""
    def child():
        try:
            with open(f"/proc/{s.proc.pid}/task/{s.proc.pid}/children") as f:
                pids = f.read().split()
            for pid in pids:
                if os.path.realpath(f"/proc/{pid}/exe") == os.path.realpath(s.program):
                    return int(pid)
        except OSError:
            pass
        return None
    pid = poll(child, WAIT, 0.01)
    if pid is None:
        s.fail("the program running under the tracer", "no such process")
    return pid


@killed
def killed_applying_password(s):
    if shutil.which("strace") is None or os.uname().machine != "x86_64":
        s.fail("strace on x86_64 (scripts/install-deps.sh --test installs it)",
               f"strace at {shutil.which('strace')} on {os.uname().machine}")
    record_path = os.path.join(s.run_dir, "md5")
    password = e2e.PASSWORD
    s.stop_program()
    for number, (where, calls, delay, replaced) in enumerate(APPLY_STOPS, start=1):
        new_password = f"новый-{number}"
        with open(record_path, "rb") as f:
            old = f.read()
        s.step(f"start the program held at {'/'.join(calls)} ({delay})")
        s.start(["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + ",".join(calls),
                 "-e", f"inject={','.join(calls)}:{delay}=60000000", "--"])
        pid = traced_program(s)
        window = s.open_from_menu("Изменить пароль", "Change password")
        s.step(f"type {e2e.show(password)} and press \"Ok\"")
        window.click(CHANGE_PASSWORD["password"])
        s.type_text(password)
        window.click(CHANGE_PASSWORD["ok"])
        s.step(f"type {e2e.show(new_password)} and press \"Применить\"")
        window.click(CHANGE_PASSWORD["password"])
        s.type_text(new_password)
        window.click(CHANGE_PASSWORD["apply"])
        s.step(f"kill the program when {where}")
        if poll(lambda: True if held_at(pid, calls) else None, WAIT, 0.005) is None:
            s.fail(f"the program held at {'/'.join(calls)}", thread_state(pid))
        # Killed where it stands; the tracer, busy with its delay, goes too and leaves the
        # program to finish dying. A killed program runs none of its calls any more.
        os.kill(pid, signal.SIGKILL)
        s.proc.kill()
        s.proc.wait(WAIT)
        if poll(lambda: True if ended(pid) else None, WAIT) is None:
            s.fail("the killed program to end", "it is still there")

        with open(record_path, "rb") as f:
            left = f.read()
        digest_new = hashlib.md5(new_password.encode()).hexdigest().encode()
        is_new = len(left) == 35 and left.startswith(digest_new)
        s.step(f"look at md5 after the kill ({where})")
        s.expect(left == old or is_new, "md5 holding the old record or the new one",
                 e2e.show(left))
        s.expect(is_new == replaced, "the new record" if replaced else "the old record",
                 e2e.show(left))
        password = new_password if is_new else password
        s.step("start the program again")
        s.start()
        window = s.open_from_menu("Зашифровать файл", "Crypt file")
        s.unlock(window, password)
        s.stop_program()


if __name__ == "__main__":
    sys.exit(e2e.main(KILLED, __doc__.split("\n\n")[0]))
