#!/usr/bin/env python3
"""Checks a built setup program (the stub, before a payload is appended):

- its size (the locator finds the payload only within the file's first 250,000 bytes, and the
  32-bit stub is kept under 64 KiB), machine type and GUI subsystem;
- no time stamps in the PE header or the resource directories, so builds are reproducible;
- it imports only KnownDLLs (printed), and delay-loads nothing;
- its load configuration tells the loader to resolve what the imports need from System32 only;
- its header says it is terminal-server aware and, on i386, that it has no exception handlers;
- dialog template 100, the product picture, the icon group, the version resource and the manifest
  (with the execution level it requests, the systems it declares and its DPI awareness), field by
  field;
- one password field (its tag and 128 bytes of text, zero-terminated), which setupkit build fills
  with the password it encrypts with.

usage: check_stub.py STUB --machine i386|x86-64 --max-size BYTES
Prints one line per finding; exits 1 when any check fails.
"""
import argparse
import struct
import sys
import xml.etree.ElementTree as ElementTree

import pe_resources as pe

# The setup runs as administrator from a folder its user controls: a DLL it imports is looked for
# beside it first, unless Windows maps the name to System32 itself, as it does for these KnownDLLs.
KNOWN_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "shell32.dll",
              "ole32.dll", "msvcrt.dll"}

DIRECTORY_LOAD_CONFIG, DIRECTORY_DELAY_IMPORTS = 10, 13
LOAD_LIBRARY_SEARCH_SYSTEM32 = 0x800
# The load configuration's size (the loader reads it as a version) and where DependentLoadFlags
# stands in it: 32-bit 64 bytes, the size Windows knows from XP on; 64-bit the structure up to its
# exception-handler fields.
LOAD_CONFIG = {"i386": (64, 54), "x86-64": (112, 78)}
DLL_NO_SEH, DLL_TERMINAL_SERVER_AWARE = 0x0400, 0x8000

WS_POPUP, WS_CHILD, WS_VISIBLE = 0x80000000, 0x40000000, 0x10000000
WS_CAPTION, WS_BORDER, WS_SYSMENU = 0x00C00000, 0x00800000, 0x00080000
WS_GROUP, WS_TABSTOP = 0x00020000, 0x00010000
DS_3DLOOK, DS_SETFONT, DS_MODALFRAME = 0x04, 0x40, 0x80
WS_EX_TOPMOST = 0x08
BS_PUSHBUTTON, BS_DEFPUSHBUTTON, BS_AUTOCHECKBOX, BS_GROUPBOX = 0, 1, 3, 7
SS_LEFT, SS_CENTER, SS_RIGHT, SS_BITMAP, SS_CENTERIMAGE = 0, 1, 2, 0x0E, 0x200
SS_REALSIZECONTROL = 0x40
ES_AUTOHSCROLL = 0x80

CLASS_ORDINALS = {0x80: "Button", 0x81: "Edit", 0x82: "Static"}

# The dialog as the product defines it: id, class, template text, x, y, width, height, style.
VISIBLE_CHILD = WS_CHILD | WS_VISIBLE
EXPECTED_CONTROLS = [
    (1, "Button", "OK", 62, 216, 100, 18, VISIBLE_CHILD | WS_TABSTOP | BS_PUSHBUTTON),
    (2, "Button", "", 178, 216, 100, 18, VISIBLE_CHILD | WS_TABSTOP | BS_PUSHBUTTON),
    (101, "Static", "", 3, 10, 324, 35, VISIBLE_CHILD | SS_CENTER | SS_CENTERIMAGE),
    # The picture keeps its slot at any resolution; the setup scales the bitmap to it.
    (-1, "Static", 1, 39, 55, 137, 95, VISIBLE_CHILD | SS_BITMAP | SS_REALSIZECONTROL),
    (102, "Static", "", 13, 162, 73, 10, VISIBLE_CHILD | SS_RIGHT),
    (103, "Edit", "", 94, 161, 204, 12, VISIBLE_CHILD | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL),
    (7, "Button", "...", 300, 161, 13, 13, VISIBLE_CHILD | WS_TABSTOP | BS_PUSHBUTTON),
    (104, "Button", "", 197, 74, 100, 74, VISIBLE_CHILD | BS_GROUPBOX),
    (201, "Button", "Deutsch", 209, 94, 80, 10, VISIBLE_CHILD | WS_TABSTOP | BS_AUTOCHECKBOX),
    (202, "Button", "English", 209, 112, 80, 10, VISIBLE_CHILD | WS_TABSTOP | BS_AUTOCHECKBOX),
    (203, "Button", "", 209, 130, 85, 10, VISIBLE_CHILD | WS_TABSTOP | BS_AUTOCHECKBOX),
    (105, "Button", "", 94, 180, 149, 10, VISIBLE_CHILD | WS_TABSTOP | BS_AUTOCHECKBOX),
    (106, "Button", "", 94, 198, 149, 10, VISIBLE_CHILD | WS_TABSTOP | BS_AUTOCHECKBOX),
    (107, "Static", "", 64, 186, 243, 10, WS_CHILD | SS_LEFT),
]
EXPECTED_DIALOG_STYLE = WS_POPUP | WS_VISIBLE | WS_CAPTION | DS_MODALFRAME | DS_3DLOOK | DS_SETFONT
MANIFEST_ARCHITECTURE = {"i386": "x86", "x86-64": "amd64"}
# The setup's own version, named alike by its manifest and its version resource, and the product's.
FILE_VERSION = "5.1.0.0"
PRODUCT_VERSION = "3.57"

failures = []


def check(condition, what):
    print(("ok    " if condition else "FAIL  ") + what)
    if not condition:
        failures.append(what)


def check_dialog(template):
    dialog = pe.parse_extended_dialog(template)
    check(dialog["signature"] == 0xFFFF and dialog["version"] == 1, "dialog 100 is an extended template")
    check(dialog["rect"] == (0, 0, 330, 237), "dialog 100 is 330 x 237 units at 0,0")
    check(dialog["style"] == EXPECTED_DIALOG_STYLE,
          "dialog style %#x: popup, visible, caption, modal frame, 3D look, set-font; no system menu"
          % dialog["style"])
    check(dialog["ex_style"] == WS_EX_TOPMOST, "dialog extended style %#x is topmost alone" % dialog["ex_style"])
    check(dialog["menu"] == "" and dialog["class"] == "" and dialog["caption"] == "",
          "dialog has no menu, no class of its own and an empty caption")
    check(dialog.get("font") == (8, "MS Sans Serif", 0, 0, 1),
          "dialog font %r is 8 point MS Sans Serif, weight 0, upright, character set 1" % (dialog.get("font"),))
    controls = dialog["controls"]
    check(len(controls) == len(EXPECTED_CONTROLS), "dialog has %d controls" % len(controls))
    for control, expected in zip(controls, EXPECTED_CONTROLS):
        control_id, window_class, text, x, y, cx, cy, style = expected
        found_class = CLASS_ORDINALS.get(control["class"], control["class"])
        if isinstance(found_class, str):
            found_class = {name.upper(): name for name in CLASS_ORDINALS.values()}.get(
                found_class.upper(), found_class)
        found = (control["id"], found_class, control["text"]) + control["rect"] + (control["style"],)
        check(found == expected and control["ex_style"] == 0,
              "control %d in template order: %s %r at %d,%d size %dx%d style %#x"
              % (control_id, found_class, control["text"], *control["rect"], control["style"]))
        check(control["style"] & WS_GROUP == 0 and
              (found_class != "Button" or control["style"] & 0xF != BS_DEFPUSHBUTTON),
              "control %d starts no group and is no default push button" % control_id)


def check_bitmap(data):
    size, width, height, planes, bits, compression = struct.unpack_from("<IiiHHI", data, 0)
    colours = struct.unpack_from("<I", data, 32)[0]
    check(size == 40 and (width, height) == (205, 154) and planes == 1,
          "bitmap 1 is a 205 x 154 DIB (%d x %d)" % (width, height))
    check(bits == 4 and compression == 0 and colours in (0, 16),
          "bitmap 1 has 16 colours (%d bits per pixel, compression %d)" % (bits, compression))


def check_icons(group, images):
    reserved, kind, count = struct.unpack_from("<HHH", group, 0)
    check(reserved == 0 and kind == 1, "icon group 1 is an icon directory")
    found = set()
    for i in range(count):
        width, height, colours, _, planes, bits, size, image_id = struct.unpack_from(
            "<BBBBHHIH", group, 6 + 14 * i)
        image = images.get((pe.RT_ICON, image_id))
        header_bits = struct.unpack_from("<H", image, 14)[0] if image else None
        check(image is not None and len(image) == size and header_bits == bits,
              "icon image %d: %dx%d, %d bits per pixel, %d bytes" % (image_id, width, height, bits, size))
        found.add((width, height, bits))
    check(found == {(16, 16, 4), (32, 32, 4), (16, 16, 8), (32, 32, 8)},
          "icon group holds 16 x 16 and 32 x 32 in 16 and 256 colours: %s" % sorted(found))


def check_load_config(image, machine):
    """The load configuration directory and the structure it points at: DependentLoadFlags says
    System32, so that from Windows 10 1607 on what the imports need is never taken from the setup's
    folder either."""
    rva, size = image.directories[DIRECTORY_LOAD_CONFIG]
    expected_size, flags_at = LOAD_CONFIG[machine]
    check(rva != 0 and size == expected_size,
          "load configuration directory at %#x, %d bytes (%d expected)" % (rva, size, expected_size))
    if rva == 0:
        return
    try:
        at = image.offset(rva)
    except ValueError:
        check(False, "the load configuration lies in a section")
        return
    own_size = struct.unpack_from("<I", image.data, at)[0]
    flags = struct.unpack_from("<H", image.data, at + flags_at)[0]
    check(own_size == size, "load configuration's own size %d matches its directory" % own_size)
    check(flags == LOAD_LIBRARY_SEARCH_SYSTEM32,
          "DependentLoadFlags %#x is LOAD_LIBRARY_SEARCH_SYSTEM32" % flags)


def version_words(text):
    """"5.1.0.0" as the two 32-bit words of a version resource."""
    parts = [int(p) for p in (text.split(".") + ["0", "0", "0"])[:4]]
    return (parts[0] << 16 | parts[1], parts[2] << 16 | parts[3])


def check_version(data):
    """The version resource that Windows' file properties and the installed-programs list show."""
    info = pe.parse_version_info(data)
    fixed = info["fixed"]
    check(fixed["signature"] == 0xFEEF04BD, "version resource has the fixed file information")
    check((fixed["file_ms"], fixed["file_ls"]) == version_words(FILE_VERSION),
          "file version %d.%d.%d.%d is %s" % (fixed["file_ms"] >> 16, fixed["file_ms"] & 0xFFFF,
                                              fixed["file_ls"] >> 16, fixed["file_ls"] & 0xFFFF,
                                              FILE_VERSION))
    check((fixed["product_ms"], fixed["product_ls"]) == version_words(PRODUCT_VERSION),
          "product version words are %s" % PRODUCT_VERSION)
    check(fixed["date_ms"] == 0 and fixed["date_ls"] == 0 and fixed["flags"] == 0,
          "version resource has no file date and no flags")
    check(fixed["type"] == 1, "version resource says: an application")
    tables = info["strings"]
    check(len(tables) == 1, "one string table in the version resource: %s" % sorted(tables))
    table_name, strings = next(iter(tables.items())) if tables else ("", {})
    expected = {"FileDescription": "Setup", "FileVersion": FILE_VERSION, "ProductName": "Morvane",
                "ProductVersion": PRODUCT_VERSION, "OriginalFilename": "Setup.exe"}
    for name, text in expected.items():
        check(strings.get(name) == text, "version string %s is %r (%r)" % (name, text, strings.get(name)))
    language, code_page = int(table_name[:4] or "0", 16), int(table_name[4:] or "0", 16)
    check(info["translations"] == [(language, code_page)],
          "version translation %s matches the string table %s" % (info["translations"], table_name))


# The systems the setup declares it was tested on, by the identifiers Windows knows them by:
# Vista, 7, 8, 8.1, and 10 and 11 (which share one). Without them Windows' compatibility assistant
# takes the setup for a legacy installer and may ask after it ends whether it installed correctly.
SUPPORTED_OS = ["{e2011457-1546-43c5-a5fe-008deee3d3f0}", "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
                "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
                "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"]


def check_manifest(text, machine):
    ns = {"m": "urn:schemas-microsoft-com:asm.v1"}
    root = ElementTree.fromstring(text)
    identity = root.find("m:assemblyIdentity", ns)
    description = root.find("m:description", ns)
    dependency = root.find("m:dependency/m:dependentAssembly/m:assemblyIdentity", ns)
    architecture = MANIFEST_ARCHITECTURE[machine]
    check(identity is not None and identity.get("name") == "Setup.exe" and
          identity.get("version") == FILE_VERSION and identity.get("processorArchitecture") == architecture,
          "manifest names Setup.exe 5.1.0.0 for %s" % architecture)
    check(description is not None and description.text == "Setup", "manifest description is Setup")
    check(dependency is not None and dependency.get("name") == "Microsoft.Windows.Common-Controls" and
          dependency.get("version") == "6.0.0.0" and
          dependency.get("processorArchitecture") == architecture,
          "manifest depends on the common controls 6.0.0.0 for %s" % architecture)
    supported = [os.get("Id") for os in root.findall(
        "c:compatibility/c:application/c:supportedOS", {"c": "urn:schemas-microsoft-com:compatibility.v1"})]
    check(supported == SUPPORTED_OS, "manifest declares Vista, 7, 8, 8.1 and 10/11: %s" % supported)
    # Aware of each monitor's resolution, so that Windows does not stretch the dialog into a blur:
    # dpiAware for Windows 8.1 and the first 10s, dpiAwareness for 10 1607 on.
    settings = "v3:application/v3:windowsSettings/"
    v3 = {"v3": "urn:schemas-microsoft-com:asm.v3"}
    aware = root.findall(settings + "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}dpiAware", v3)
    awareness = root.findall(
        settings + "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}dpiAwareness", v3)
    check([e.text for e in aware] == ["true/pm"] and [e.text for e in awareness] == ["PerMonitorV2"],
          "manifest: dpiAware true/pm, dpiAwareness PerMonitorV2 (%s, %s)"
          % ([e.text for e in aware], [e.text for e in awareness]))
    # The setup writes under Program Files and HKLM: it asks for administrator rights itself,
    # rather than leaving Windows to guess from its file name (or to virtualise its writes).
    levels = root.findall("v3:trustInfo/v3:security/v3:requestedPrivileges/v3:requestedExecutionLevel",
                          {"v3": "urn:schemas-microsoft-com:asm.v3"})
    check(len(levels) == 1 and levels[0].get("level") == "requireAdministrator" and
          levels[0].get("uiAccess") in (None, "false"),
          "manifest requests the execution level requireAdministrator: %s"
          % [(level.get("level"), level.get("uiAccess")) for level in levels])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("stub")
    parser.add_argument("--machine", required=True, choices=sorted(MANIFEST_ARCHITECTURE))
    parser.add_argument("--max-size", type=int, required=True)
    args = parser.parse_args()

    image = pe.PeFile(args.stub)
    size = len(image.data)
    check(size < args.max_size, "%s: %d bytes, below %d" % (args.stub, size, args.max_size))
    check(image.image_end == size, "nothing is appended to the stub yet")
    check(MACHINES_OK(image, args.machine), "machine type %s" % pe.MACHINES.get(image.machine, hex(image.machine)))
    check(image.subsystem == pe.SUBSYSTEM_GUI, "Windows GUI subsystem (no console)")
    check(image.time_stamp == 0, "no time stamp in the file header")
    check(all(stamp == 0 for stamp in image.resource_time_stamps()), "no time stamp in the resources")
    dlls = image.imported_dlls()
    print("      imports: " + ", ".join(dlls))
    check(all(dll.lower() in KNOWN_DLLS for dll in dlls), "imports KnownDLLs only")
    check(image.directories[DIRECTORY_DELAY_IMPORTS] == (0, 0), "delay-loads no DLL")
    check_load_config(image, args.machine)
    flags = image.dll_characteristics
    check(flags & DLL_TERMINAL_SERVER_AWARE, "header flag TERMINAL_SERVER_AWARE (%#06x)" % flags)
    if args.machine == "i386":
        check(flags & DLL_NO_SEH, "header flag NO_SEH: no exception handlers (%#06x)" % flags)

    tag = b"\x7fSetupPassword:\x1a"  # settings/product_settings.h
    at = image.data.find(tag)
    text = image.data[at + len(tag):at + len(tag) + 128] if at >= 0 else b""
    check(at >= 0 and image.data.count(tag) == 1 and len(text) == 128 and b"\0" in text,
          "one password field for setupkit build to fill")

    resources = image.resources()
    check((pe.RT_DIALOG, 100) in resources, "dialog resource 100 present")
    if (pe.RT_DIALOG, 100) in resources:
        check_dialog(resources[(pe.RT_DIALOG, 100)])
    check((pe.RT_BITMAP, 1) in resources, "bitmap resource 1 present")
    if (pe.RT_BITMAP, 1) in resources:
        check_bitmap(resources[(pe.RT_BITMAP, 1)])
    check((pe.RT_GROUP_ICON, 1) in resources, "icon group 1 present")
    if (pe.RT_GROUP_ICON, 1) in resources:
        check_icons(resources[(pe.RT_GROUP_ICON, 1)], resources)
    check((pe.RT_VERSION, 1) in resources, "version resource 1 present")
    if (pe.RT_VERSION, 1) in resources:
        check_version(resources[(pe.RT_VERSION, 1)])
    check((pe.RT_MANIFEST, 1) in resources, "manifest resource 1 present")
    if (pe.RT_MANIFEST, 1) in resources:
        check_manifest(resources[(pe.RT_MANIFEST, 1)], args.machine)

    print("%s: %s" % (args.stub, "all checks passed" if not failures else "%d checks failed" % len(failures)))
    return 1 if failures else 0


def MACHINES_OK(image, machine):
    return pe.MACHINES.get(image.machine) == machine and image.pe32_plus == (machine == "x86-64")


if __name__ == "__main__":
    sys.exit(main())
