#!/usr/bin/env python3
"""Builds the DLLs that the planting scenario puts beside the setup: one per name, each with the
exports of the system DLL of that name forwarded to it by its full path, and a DllMain that
creates MARKS\\NAME.loaded (tests/wine/planted_dll.cpp). A name the system folder lacks (Wine has
no cryptbase, profapi, textshaping, clbcatq or ntmarta) gets a DLL without exports: Windows has
it, and loads it by name, so it is planted all the same.

usage: make_planted_dlls.py --compiler CXX --system DIR --system-path WINPATH --marks WINPATH
                            --out DIR NAME...
  DIR: the prefix's system folder as a Unix path (system32, or syswow64 for 32-bit DLLs);
  WINPATH: the same folder as the programs see it, and the folder for the marks.
"""
import argparse
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "setup"))
import pe_resources as pe  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--compiler", required=True)
    parser.add_argument("--system", required=True)
    parser.add_argument("--system-path", required=True)
    parser.add_argument("--marks", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("names", nargs="+")
    args = parser.parse_args()
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "planted_dll.cpp")
    os.makedirs(args.out, exist_ok=True)
    for name in args.names:
        system_dll = os.path.join(args.system, name + ".dll")
        exports = pe.PeFile(system_dll).exported_names() if os.path.exists(system_dll) else []
        definition = os.path.join(args.out, name + ".def")
        with open(definition, "w") as f:
            f.write("LIBRARY %s.dll\nEXPORTS\n" % name)
            for export in exports:
                # quoted: the forwarder's module is a full path, with a colon
                f.write('  %s = "%s\\%s.%s"\n' % (export, args.system_path, name, export))
        mark = "%s\\%s.loaded" % (args.marks, name)
        subprocess.run([args.compiler, "-shared", "-Os", "-s", "-static-libgcc",
                        "-DPLANTED_MARK=L\"%s\"" % mark.replace("\\", "\\\\"), source, definition,
                        "-o", os.path.join(args.out, name + ".dll")], check=True)
        print("%s.dll: %d exports forwarded" % (name, len(exports)))


if __name__ == "__main__":
    main()
