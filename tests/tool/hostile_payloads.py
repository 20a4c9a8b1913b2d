#!/usr/bin/env python3
"""Writes the hostile payloads worth running through the Windows setup (under Wine or on
Windows), each with what the tester prepares in the target folder and what must happen.

usage: hostile_payloads.py OUTDIR [--stub SETUP.EXE] [--sign]

  --stub SETUP.EXE  put each payload behind this setup executable (OUTDIR/NN-name.exe);
                    without it the payloads are bare archives (OUTDIR/NN-name.bin) for setupkit
  --sign            also sign every .exe afterwards with a throwaway self-signed certificate
                    (openssl, osslsigncode), as a setup signed after its build is

OUTDIR/CASES.txt lists, for every file: the preparation of the target folder (cmd.exe commands),
then the expected outcome. Every payload but one ends with the end block 0x7B, so that a signature
appended to it is never read; the one without it ends where the signature's certificate table
begins. Written by the independent container writer (golden_format.py).
"""

import os
import shutil
import subprocess
import sys
import tempfile
import zlib

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from golden_format import ARCHIVE_MARKER, Archive, TYPE_END_OF_ARCHIVE, block  # noqa: E402

OK = "no message; the setup reports success"


def payload(entries, end=True):
    """entries: (name, content) stored; content None: a corrupt copy of 'version two'."""
    a = Archive()
    for name, content in entries:
        if content is None:
            good = b"version two\r\n"
            a.entry(name, b"versiom two\r\n", None, unpack_size=len(good), crc=zlib.crc32(good))
        else:
            a.stored(name, content)
    if end:
        a.raw(block(TYPE_END_OF_ARCHIVE, 0))
    return bytes(a.data)


def cases():
    after = ("AFTER.TXT", b"must not be installed after a failure\r\n")
    yield ("names-stream", payload([("file.txt:stream", b"x"), after]), "",
           "Cannot install file., caption file.txt:stream; no file.txt, no AFTER.TXT")
    for tag, name in (("con", "CON"), ("con-ext", "con.txt"), ("nul-folder", "nul\\x"),
                      ("com1", "COM1"), ("lpt1-ext", "LPT1.log"), ("dot-end", "x."),
                      ("space-end", "x "), ("question", "a?b"), ("less", "a<b"),
                      ("dotdot", "..\\ESCAPE.TXT"), ("drive", "C:\\DRIVE.TXT"),
                      ("absolute", "\\ABSOLUTE.TXT"), ("unc", "\\\\server\\share\\UNC.TXT"),
                      ("control", "bell\x07.txt")):
        yield ("names-" + tag, payload([(name, b"hostile\r\n"), after]), "",
               "Cannot install file., caption %s; nothing written for it (no device opened, no "
               "file outside the target), no AFTER.TXT" % name)
    yield ("alias-settings", payload([(".\\TESSZIP.SET", b"shipped settings\r\n"),
                                      ("MRVN.EXE", b"program\r\n")]),
           "echo user settings> TESSZIP.SET",
           OK + "; TESSZIP.SET still holds 'user settings'; MRVN.EXE installed")
    yield ("junction-on-the-way", payload([("JLINK\\EVIL.TXT", b"through a junction\r\n"), after]),
           "mkdir C:\\outside & mklink /J JLINK C:\\outside",
           "Cannot install file., caption <target>\\JLINK\\EVIL.TXT; C:\\outside stays empty; "
           "no AFTER.TXT")
    yield ("symlink-folder-on-the-way", payload([("DLINK\\EVIL.TXT", b"through a link\r\n"), after]),
           "mkdir C:\\outside & mklink /D DLINK C:\\outside",
           "Cannot install file., caption <target>\\DLINK\\EVIL.TXT; C:\\outside stays empty")
    yield ("symlink-file-at-the-path", payload([("SLINK.TXT", b"over a file link\r\n"), after]),
           "echo victim> C:\\victim.txt & mklink SLINK.TXT C:\\victim.txt",
           "Cannot install file., caption <target>\\SLINK.TXT; C:\\victim.txt unchanged "
           "(bytes, time, attributes)")
    yield ("corrupt-second-version", payload([("MRVN.EXE", b"version one\r\n"), ("MRVN.EXE", None),
                                              after]), "",
           "Cannot install file., caption MRVN.EXE; MRVN.EXE holds 'version one' with its time; "
           "no temporary file (~stp*) left; no AFTER.TXT")
    yield ("read-only-old-file", payload([("DATA.BIN", b"new data\r\n"), after]),
           "echo the user's working copy> DATA.BIN & attrib +R DATA.BIN",
           "Cannot install file., caption <target>\\DATA.BIN; DATA.BIN unchanged and still "
           "read-only; no ~stp* file left")
    full = payload([("FIRST.TXT", b"first\r\n"), ("SECOND.TXT", b"second entry\r\n")])
    yield ("damaged-cut", full[:-20], "",
           "Cannot install file., caption: the setup's own path; FIRST.TXT installed, SECOND.TXT not")
    appended = payload([("APPENDED.TXT", b"from a second archive\r\n")])
    yield ("after-end-block", full + appended[len(ARCHIVE_MARKER) + 13:], "",
           OK + "; FIRST.TXT and SECOND.TXT installed, APPENDED.TXT not")
    yield ("no-archive", b"", "",
           "Cannot install file., caption: the setup's own path (the setup holds no payload)")
    yield ("settings-other-case", payload([("tesszip.set", b"shipped settings\r\n"),
                                           ("MRVN.EXE", b"program\r\n")]),
           "echo user settings> TESSZIP.SET",
           OK + "; TESSZIP.SET still holds 'user settings' (Windows matches names without regard "
           "to case); MRVN.EXE installed")
    yield ("no-end-block", payload([("FIRST.TXT", b"first\r\n"),
                                    ("SECOND.TXT", b"second entry\r\n")], end=False), "",
           OK + "; FIRST.TXT and SECOND.TXT installed (signed, the archive ends where the "
           "certificate table begins)")


def sign(path, work):
    key, cert = os.path.join(work, "key.pem"), os.path.join(work, "cert.pem")
    if not os.path.exists(key):
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                        "-out", cert, "-days", "2", "-subj", "/CN=throwaway test signer"],
                       check=True, stderr=subprocess.DEVNULL)
    signed = path + ".signed"
    subprocess.run(["osslsigncode", "sign", "-certs", cert, "-key", key, "-in", path, "-out",
                    signed], check=True, stdout=subprocess.DEVNULL)
    os.replace(signed, path)


def main(argv):
    if not argv or argv[0].startswith("-"):
        print(__doc__, file=sys.stderr)
        return 2
    out, stub, signing = argv[0], b"", False
    rest = argv[1:]
    while rest:
        if rest[0] == "--stub" and len(rest) > 1:
            with open(rest[1], "rb") as f:
                stub = f.read()
            rest = rest[2:]
        elif rest[0] == "--sign":
            signing, rest = True, rest[1:]
        else:
            print(__doc__, file=sys.stderr)
            return 2
    os.makedirs(out, exist_ok=True)
    lines = ["Run each setup with an empty target folder <target> unless a preparation is given",
             "(run it in <target> with cmd.exe first). UI language: English.", ""]
    with tempfile.TemporaryDirectory() as work:
        for number, (name, data, prepare, expected) in enumerate(cases(), 1):
            path = os.path.join(out, "%02d-%s%s" % (number, name, ".exe" if stub else ".bin"))
            with open(path, "wb") as f:
                f.write(stub + data)
            if signing and stub:
                sign(path, work)
            lines.append(os.path.basename(path))
            lines.append("  prepare:  " + (prepare or "nothing"))
            lines.append("  expected: " + expected)
    with open(os.path.join(out, "CASES.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
