#!/usr/bin/env python3
"""Measures what an encrypted file gives away to someone who has it and not its key.

Run by hand from anywhere: python3 tools/measure_key_recovery.py [BUILD_DIR]
(BUILD_DIR holds the built vexlock-cli; by default build/ of this checkout).
Needs Python 3 alone. It makes its own files (an English and a Russian text, a PDF, a PNG)
in a temporary folder, encrypts them with vexlock-cli, and then, from each encrypted file
alone, finds the key length and the key and has vexlock-cli decrypt with that key. It also
times a search of every six-digit password against a password record, and shows what
nothing detects. Times are those of this machine. The files are the same on every run;
the keys are drawn anew by vexlock-cli each time.
"""

import collections
import hashlib
import math
import os
import random
import secrets
import struct
import subprocess
import sys
import tempfile
import time
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SEPARATOR = b"|end|"
KEY_LENGTHS = (6, 12, 50, 200)
PASSWORD = "measure-" + secrets.token_hex(4)

ENGLISH = """\
The meeting on Thursday moved to the small room on the second floor.
Please bring the figures for the last quarter and the draft of the new budget.
We agreed to keep the old supplier until the end of the year.
The delivery of the spare parts was late again, and two machines stood idle for a week.
Anna will write to the bank about the loan and send us a copy of the letter.
The heating in the workshop must be checked before the winter comes.
Our customers in the north asked for a lower price and a longer guarantee.
I think we can offer them free transport if the order is large enough.
The training for the new staff starts on Monday at nine in the morning.
Everyone who has not yet signed the safety rules should do so this week.
The accounts for March show a small profit, mostly from the repair work.
Paul suggests that we sell the old van and rent a larger one for the summer.
The architect sent three plans for the new store; the second is the cheapest.
We still wait for the permit from the city, which may take another month.
Thank you all for the extra hours during the inventory.
Next year we hope to open a second office near the station.
The printer on the ground floor is broken; use the one in the library.
A short report on every visit to a customer helps us plan the next one.
The insurance company wants the photographs of the damaged roof by Friday.
Lunch on the last day of the month is on the company, as usual.
"""

RUSSIAN = """\
Совещание в четверг перенесли в маленький зал на втором этаже.
Принесите, пожалуйста, цифры за последний квартал и проект нового бюджета.
Мы договорились оставить прежнего поставщика до конца года.
Запчасти снова привезли с опозданием, и два станка простояли неделю.
Анна напишет в банк о кредите и пришлёт нам копию письма.
Отопление в мастерской нужно проверить до наступления зимы.
Покупатели на севере просят снизить цену и продлить гарантию.
Думаю, мы можем предложить им бесплатную доставку, если заказ будет крупным.
Обучение новых сотрудников начнётся в понедельник в девять утра.
Все, кто ещё не подписал правила техники безопасности, должны сделать это на этой неделе.
Отчёт за март показывает небольшую прибыль, в основном от ремонтных работ.
Павел предлагает продать старый фургон и взять на лето в аренду побольше.
Архитектор прислал три плана нового магазина; второй обойдётся дешевле всех.
Разрешения от города мы всё ещё ждём, и это может занять ещё месяц.
Спасибо всем за дополнительные часы во время инвентаризации.
В следующем году мы надеемся открыть второй офис рядом с вокзалом.
Принтер на первом этаже сломан; пользуйтесь тем, что в библиотеке.
Короткий отчёт о каждом визите к покупателю помогает спланировать следующий.
Страховая компания ждёт фотографии повреждённой крыши до пятницы.
Обед в последний день месяца, как обычно, за счёт компании.
"""


# The files measured, made the same on every run.


def text_of(sentences, size, seed):
    """Up to size bytes of paragraphs drawn from the sentences, as UTF-8."""
    rnd = random.Random(seed)
    lines = sentences.splitlines()
    out = []
    length = 0
    while length < size:
        paragraph = " ".join(rnd.choice(lines) for _ in range(rnd.randint(3, 7))) + "\n\n"
        out.append(paragraph)
        length += len(paragraph.encode())
    # Cut at a whole character.
    return "".join(out).encode()[:size].decode(errors="ignore").encode()


def pdf_of(text, pages):
    """A PDF of the text in Helvetica, its page contents compressed as word processors do."""
    lines = [line for line in text.decode().splitlines() if line]
    per_page = max(1, len(lines) // pages)
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>"]
    kids = " ".join(f"{4 + 2 * i} 0 R" for i in range(pages))
    objects.append(f"<< /Type /Pages /Kids [{kids}] /Count {pages} >>".encode())
    objects.append(b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
    for i in range(pages):
        objects.append(
            f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] "
            f"/Resources << /Font << /F1 3 0 R >> >> /Contents {5 + 2 * i} 0 R >>".encode())
        body = "BT /F1 10 Tf 56 800 Td 13 TL\n"
        for line in lines[i * per_page:(i + 1) * per_page]:
            escaped = line.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)")
            body += f"({escaped}) '\n"
        stream = zlib.compress((body + "ET\n").encode("latin-1", "replace"), 9)
        objects.append(f"<< /Length {len(stream)} /Filter /FlateDecode >>\nstream\n".encode() +
                       stream + b"\nendstream")
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += f"{number} 0 obj\n".encode() + body + b"\nendobj\n"
    xref = len(out)
    out += f"xref\n0 {len(objects) + 1}\n0000000000 65535 f \n".encode()
    out += b"".join(f"{offset:010d} 00000 n \n".encode() for offset in offsets)
    out += (f"trailer\n<< /Size {len(objects) + 1} /Root 1 0 R >>\n"
            f"startxref\n{xref}\n%%EOF\n").encode()
    return bytes(out)


def png_of(width, height, seed):
    """An RGB picture (gradients, a disc, a little noise), rows filtered as encoders do."""
    rnd = random.Random(seed)
    rows = []
    for y in range(height):
        row = bytearray([1])  # "Sub": each byte as its difference from the pixel on its left
        left = (0, 0, 0)
        for x in range(width):
            if (x - width // 2) ** 2 + (y - height // 2) ** 2 < (height // 3) ** 2:
                pixel = (220, 60 + y // 4, 50)
            else:
                pixel = (x * 255 // width, y * 255 // height, 128 + (x * y) % 64)
            pixel = tuple((c + rnd.randrange(4)) & 255 for c in pixel)
            row += bytes((c - l) & 255 for c, l in zip(pixel, left))
            left = pixel
        rows.append(bytes(row))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data)))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b""))


# The recovery: it sees the encrypted bytes, and knows no more of the plain file than what
# every file of its kind holds.
#
# The n-th byte (from 1) is shifted by the key digit at position (n + 1) mod L, a value from
# 0 to 8, and position 0 shifts by nothing. So the bytes of one position are the plain bytes
# of that position moved by one constant: for the right L each position's byte counts are
# as peaked as the plain file's, for a wrong one they blur. Then each position's shift is the
# one of nine that lines its counts up with the unshifted position's, and with all of them.


def positions(data, length):
    """The bytes of each key position: those of position p start at index (p - 2) mod L."""
    return [data[(p - 2) % length::length] for p in range(length)]


def coincidence(data, length):
    """How far above chance two bytes of one position are equal, over all positions."""
    same = pairs = 0
    for column in positions(data, length):
        n = len(column)
        same += sum(h * (h - 1) for h in collections.Counter(column).values())
        pairs += n * (n - 1)
    return same / pairs - 1 / 256 if pairs else 0.0


def shifts_for(data, length):
    """Each position's shift, lined up with position 0 (shift 0) and then with all."""
    counts = [collections.Counter(column) for column in positions(data, length)]
    shifts = [0] * length
    model = collections.Counter(counts[0])
    for _ in range(8):
        total = sum(model.values())
        log_p = [math.log((model.get(v, 0) + 0.5) / (total + 128)) for v in range(256)]
        found = [0] + [
            max(range(9), key=lambda s, c=c: sum(h * log_p[(v - s) & 255] for v, h in c.items()))
            for c in counts[1:]
        ]
        if found == shifts:
            break
        shifts = found
        model = collections.Counter()
        for shift, c in zip(shifts, counts):
            for v, h in c.items():
                model[(v - shift) & 255] += h
    return shifts


def decrypted(data, key):
    """What vexlock-cli decrypt gives with the key, for a few bytes."""
    length = len(key)
    shifts = [0] + [int(d) for d in key[:-1]]
    return bytes((b - shifts[(i + 2) % length]) & 255 for i, b in enumerate(data))


def png_header_whole(plain):
    """A PNG's header chunk, decrypted, matches its checksum."""
    return zlib.crc32(plain[12:29]) == int.from_bytes(plain[29:33], "big")


# Bytes that every file of a kind begins and ends with, and a check of the bytes after them.
# A compressed picture leaves the statistic above nothing to count, but these give every
# digit of a key no longer than them.
KNOWN_BYTES = {
    "PNG": (b"\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR", b"\x00\x00\x00\x00IEND\xaeB`\x82",
            33, png_header_whole),
}


def key_from_known_bytes(data, head, tail, checked, check):
    """The shortest key that turns the known bytes into the encrypted ones, or None."""
    if len(data) < max(checked, len(head) + len(tail)):
        return None
    known = list(enumerate(head)) + [(len(data) - len(tail) + i, b) for i, b in enumerate(tail)]
    for length in range(3, 201):
        shifts = {0: 0}
        for index, plain in known:
            position = (index + 2) % length
            shift = (data[index] - plain) & 255
            if shift > 8 or shifts.setdefault(position, shift) != shift:
                break
        else:
            if len(shifts) == length:
                key = "".join(str(shifts[p]) for p in range(1, length)) + "0"
                if check(decrypted(data[:checked], key)):
                    return key
    return None


def recover_key(data):
    """The key found from the encrypted bytes alone, as vexlock-cli decrypt takes it."""
    for known in KNOWN_BYTES.values():
        key = key_from_known_bytes(data, *known)
        if key:
            return key
    longest = min(200, len(data) // 8)
    scores = {length: coincidence(data, length) for length in range(3, longest + 1)}
    # The best length is the key's or a multiple of it, whose shifts then repeat.
    best = max(scores, key=scores.get)
    shifts = shifts_for(data, best)
    length = shortest_period(shifts)
    if length != best:
        shifts = shifts_for(data, length)
    # Digit p is the shift of position p; the last digit shifts nothing and cannot be seen.
    return "".join(str(s) for s in shifts[1:]) + "0"


def shortest_period(shifts):
    """The shortest length whose shifts, repeated, give nine in ten of these."""
    for period in range(3, len(shifts)):
        if len(shifts) % period == 0:
            same = sum(s == shifts[p % period] for p, s in enumerate(shifts))
            if same >= 0.9 * len(shifts):
                return period
    return len(shifts)


# Running the project's own command line.


class Cli:
    def __init__(self, build, work):
        self.program = os.path.join(build, "vexlock-cli")
        if not os.access(self.program, os.X_OK):
            sys.exit(f"no vexlock-cli in {build}: build the project first")
        self.work = work
        self.record = self.make_record("md5", PASSWORD)
        self.password_file = self.path("password")
        with open(self.password_file, "w") as f:
            f.write(PASSWORD + "\n")

    def path(self, name):
        return os.path.join(self.work, name)

    def make_record(self, name, password):
        digest = hashlib.md5(password.encode()).hexdigest()
        with open(self.path(name), "w") as f:
            f.write(digest + "abc")
        return self.path(name)

    def run(self, *args, record=None, password_file=None):
        command = [self.program, *args, "--record", record or self.record,
                   "--password-file", password_file or self.password_file, "--quiet", "--force"]
        result = subprocess.run(command, cwd=self.work, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=dict(os.environ, LC_ALL="C.UTF-8"))
        return result.returncode

    def encrypt(self, name, length):
        self.check(self.run("encrypt", name, name + ".vx", "--key-length", str(length),
                            "--key-out", name + ".key"))
        return self.read(name + ".vx"), self.read(name + ".key").decode().strip()

    def decrypt(self, name, key, out):
        with open(self.path("found.key"), "w") as f:
            f.write(key + "\n")
        return self.run("decrypt", name, out, "--key-file", "found.key")

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)

    @staticmethod
    def check(status):
        if status != 0:
            sys.exit(f"vexlock-cli failed with exit status {status}")


def size_of(data):
    return f"{len(data) / 1000:.0f} KB"


def seconds_of(seconds):
    return "under 0.01 s" if seconds < 0.01 else f"{seconds:.2f} s"


def timed(job):
    start = time.perf_counter()
    result = job()
    return result, time.perf_counter() - start


def measure_files(cli, files):
    print("The key found from the encrypted file alone, and the whole file decrypted by")
    print("vexlock-cli with it, in:\n")
    print("| File (made by this script) | " +
          " | ".join(f"{length}-digit key" for length in KEY_LENGTHS) + " |")
    print("|---" * (len(KEY_LENGTHS) + 1) + "|")
    for (name, what), plain in files.items():
        cli.write(name, plain)
        cells = []
        for length in KEY_LENGTHS:
            encrypted = cli.encrypt(name, length)[0]
            found, seconds = timed(lambda: recover_key(encrypted))
            cli.check(cli.decrypt(name + ".vx", found, name + ".out"))
            whole = cli.read(name + ".out") == plain
            cells.append(seconds_of(seconds) if whole else "not found")
        print(f"| {what}, {size_of(plain)} | " + " | ".join(cells) + " |")
    print()


def measure_zeros(cli):
    cli.write("zeros", bytes(10240))
    encrypted, key = cli.encrypt("zeros", 6)
    shown = " ".join(f"{b:02x}" for b in encrypted[:12])
    # Byte n carries digit (n + 1) mod 6; the zero position shows as 00.
    read = "".join(str(encrypted[(p - 2) % 6]) for p in range(1, 6))
    print(f"10,240 zero bytes (what tar writes when it finds nothing), key {key}:")
    print(f"  the encrypted file begins {shown}: the key's digits 1-5 read off it: {read}\n")


def measure_archive(cli, files):
    names = [name for name, _ in files]
    plains = list(files.values())
    for name, plain in zip(names, plains):
        cli.write(name, plain)
    cli.check(cli.run("pack", "all.vxa", *names, "--key-length", "12", "--key-out", "all.key"))
    archive = cli.read("all.vxa")
    # The separators are not encrypted: they give the number of members and their sizes.
    members = archive.split(SEPARATOR)[:-1]
    sizes = ", ".join(size_of(m) for m in members)
    print(f"An archive of {len(names)} files under one 12-digit key: the plain separators show "
          f"{len(members)} members of {sizes}.")
    found, seconds = timed(lambda: recover_key(members[0]))
    with open(cli.path("found.key"), "w") as f:
        f.write(found + "\n")
    os.makedirs(cli.path("unpacked"), exist_ok=True)
    cli.check(cli.run("unpack", "all.vxa", "--key-file", "found.key", "--output-dir", "unpacked"))
    opened = sum(cli.read(os.path.join("unpacked", f"{i + 1}")) == plain
                 for i, plain in enumerate(plains))
    print(f"  the key found from member 1 ({names[0]}) in {seconds_of(seconds)} opens "
          f"{opened} of {len(names)} members whole\n")


def measure_password(cli):
    secret = f"{secrets.randbelow(10 ** 6):06d}"
    target = hashlib.md5(secret.encode()).hexdigest()

    def search():
        # Every one of them, not only up to the one that matches.
        found = None
        for n in range(10 ** 6):
            guess = f"{n:06d}"
            if hashlib.md5(guess.encode()).hexdigest() == target:
                found = guess
        return found

    found, seconds = timed(search)
    print(f"The password record is an unsalted MD5: every six-digit password tried in "
          f"{seconds:.1f} s (found {found}).")
    # The password guards the program alone: a record of one's own opens every file.
    cli.write("plain", b"the password plays no part in encryption\n")
    encrypted, key = cli.encrypt("plain", 6)
    own = cli.make_record("own.md5", "anything")
    cli.write("own.password", b"anything\n")
    with open(cli.path("found.key"), "w") as f:
        f.write(key + "\n")
    status = cli.run("decrypt", "plain.vx", "plain.out", "--key-file", "found.key",
                     record=own, password_file=cli.path("own.password"))
    same = cli.read("plain.out") == cli.read("plain")
    print(f"  decrypt with --record of a record made for another password: exit status "
          f"{status}, {'the file whole' if same else 'other bytes'}\n")


def measure_detection(cli, plain):
    cli.write("text", plain)
    encrypted, key = cli.encrypt("text", 6)
    wrong_key = "".join(str((int(d) + 1) % 9) for d in key)
    cli.write("cut.vx", encrypted[: len(encrypted) // 2])
    changed = bytearray(encrypted)
    changed[100] ^= 0xFF
    cli.write("changed.vx", bytes(changed))
    cases = [
        ("a wrong key", "text.vx", wrong_key),
        ("a file cut in half", "cut.vx", key),
        ("a changed byte", "changed.vx", key),
        ("a file that was never encrypted", "text", key),
    ]
    print("Nothing detects a wrong key or a changed file: decrypt's exit status with")
    for what, name, used in cases:
        print(f"  {what}: {cli.decrypt(name, used, 'out')}")


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build")
    english = text_of(ENGLISH, 20_000, 1)
    files = {
        ("english.txt", "English text"): english,
        ("russian.txt", "Russian text"): text_of(RUSSIAN, 20_000, 2),
        ("report.pdf", "PDF, compressed pages"): pdf_of(text_of(ENGLISH, 270_000, 3), 60),
        ("picture.png", "PNG picture"): png_of(320, 240, 4),
    }
    with tempfile.TemporaryDirectory(prefix="vexlock-measure-") as work:
        cli = Cli(os.path.abspath(build), work)
        measure_files(cli, files)
        measure_zeros(cli)
        measure_archive(cli, files)
        measure_password(cli)
        measure_detection(cli, english)


if __name__ == "__main__":
    main()
