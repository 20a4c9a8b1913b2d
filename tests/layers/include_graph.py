#!/usr/bin/env python3
"""Checks the include graph of the non-test code: its form, its system headers, its circles.

A module is a header and its source of one name (archive/extract.h with archive/extract.cpp);
a folder is a layer. Which folder may include which is the build's rule (the layer views in
CMakeLists.txt), proved by upward_include_test.sh; this script adds what the views cannot see:
- a quoted include names a file of the tree from its root ("archive/extract.h"): one relative to
  the including file ("../setup/languages.h") is found beside that file, whatever its layer's
  view holds, and so would pass any layer;
- a header in angle brackets is one its part of the tree may include (system_headers.txt): the
  views hold only the tree's own headers, and the system's are always found;
- neither modules nor folders include each other in a circle: a circle makes two pieces one,
  which no newcomer can take apart; and a circle at folder level the views would allow.

usage: include_graph.py SOURCE-DIR   (exit status 1 and each fault printed when there is one)
       include_graph.py --self-test   (shows on a small tree that every kind of fault is found)
"""
import os
import re
import sys
import tempfile

FOLDERS = ["unpack", "platform", "settings", "archive", "setup", "pack", "tools"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
SYSTEM_INCLUDE = re.compile(r'^\s*#\s*include\s+<([^>]+)>', re.MULTILINE)
RULES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "system_headers.txt")


def system_rules(path=RULES):
    """Maps every part of the tree named in the table to the set of headers it may include, or
    to None for every header."""
    groups, parts = {}, {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            words = line.split("#", 1)[0].split()
            if not words:
                continue
            part, names = words[0], words[1:]
            if part.startswith("@"):
                groups.setdefault(part, set()).update(names)
                continue
            allowed = set()
            for name in names:
                if name == "*":
                    allowed = None
                    break
                allowed |= groups[name] if name.startswith("@") else {name}
            parts[part] = allowed
    return parts


def allowed_headers(rules, path):
    """What the file at `path` (relative to the tree's root) may include in angle brackets: the
    row of the most specific part it belongs to; nothing when none."""
    stem = os.path.splitext(path)[0]
    matching = [p for p in rules if stem == p or stem.startswith(p + "/")]
    return rules[max(matching, key=len)] if matching else set()


def include_faults(root, rules):
    """Quoted includes not named from the tree's root, and system headers outside their part."""
    faults = []
    for folder in FOLDERS:
        for base, _, files in os.walk(os.path.join(root, folder)):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.relpath(os.path.join(base, name), root)
                with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for target in INCLUDE.findall(text):
                    parts = target.split("/")
                    if ("." in parts or ".." in parts or parts[0] not in FOLDERS
                            or not os.path.isfile(os.path.join(root, target))):
                        faults.append(f'{path} includes "{target}", which is not a file of the tree named from its root')
                allowed = allowed_headers(rules, path)
                for target in SYSTEM_INCLUDE.findall(text):
                    if allowed is not None and target not in allowed:
                        faults.append(f"{path} includes <{target}>, which its part of the tree may not include")
    return faults


def modules(root):
    """Maps every module ('folder/name') to the modules its files include."""
    graph = {}
    for folder in FOLDERS:
        for base, _, files in os.walk(os.path.join(root, folder)):
            for name in files:
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(base, name)
                module = os.path.splitext(os.path.relpath(path, root))[0]
                with open(path, encoding="utf-8", errors="replace") as f:
                    targets = {os.path.splitext(t)[0] for t in INCLUDE.findall(f.read())}
                graph.setdefault(module, set()).update(t for t in targets if t != module)
    return graph


def circles(graph):
    """The strongly connected components of more than one node (Tarjan's algorithm)."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for target in sorted(graph.get(node, ())):
            if target not in graph:
                continue  # a header of another tree (an artwork file, a system header)
            if target not in index:
                visit(target)
                low[node] = min(low[node], low[target])
            elif target in on_stack:
                low[node] = min(low[node], index[target])
        if low[node] == index[node]:
            component = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                component.append(member)
                if member == node:
                    break
            if len(component) > 1:
                found.append(sorted(component))

    sys.setrecursionlimit(10000)
    for node in sorted(graph):
        if node not in index:
            visit(node)
    return found


def folder_graph(graph):
    folders = {}
    for module, targets in graph.items():
        source = module.split("/")[0]
        folders.setdefault(source, set()).update(
            t.split("/")[0] for t in targets if t in graph and t.split("/")[0] != source)
    return folders


def find_faults(root, rules):
    graph = modules(root)
    failures = [f"a circle of modules: {' -> '.join(c)}" for c in circles(graph)]
    failures += [f"a circle of folders: {' -> '.join(c)}" for c in circles(folder_graph(graph))]
    failures += include_faults(root, rules)
    return graph, failures


def self_test():
    """A tree with a circle of two modules in one folder and one of two folders, a relative
    include, and system headers outside their part, beside files that break no rule."""
    files = {
        "archive/walk.h": '#include "archive/extract.h"\n',
        "archive/extract.cpp": '#include "archive/extract.h"\n#include "archive/walk.h"\n#include <cstring>\n',
        "archive/extract.h": '#include "settings/policy.h"\n',
        "settings/policy.h": "",
        "settings/policy.cpp": '#include "archive/entry.h"\n',
        "archive/entry.h": '#include "../setup/languages.h"\n#include <windows.h>\n',
        "setup/languages.h": "",
        "platform/platform_win32.cpp": "#include <windows.h>\n",
        "unpack/table.cpp": '#include "unpack/table.h"\n#include <sys/mman.h>\n',
        "unpack/table.h": "#include <cstdint>\n",
    }
    rules = {"platform": None, "archive": {"cstring"}, "unpack": {"cstdint"}}
    with tempfile.TemporaryDirectory() as root:
        for name, text in files.items():
            os.makedirs(os.path.join(root, os.path.dirname(name)), exist_ok=True)
            with open(os.path.join(root, name), "w") as f:
                f.write(text)
        _, failures = find_faults(root, rules)
    expected = [
        "a circle of modules: archive/extract -> archive/walk",
        "a circle of folders: archive -> settings",
        "unpack/table.cpp includes <sys/mman.h>, which its part of the tree may not include",
        'archive/entry.h includes "../setup/languages.h", which is not a file of the tree named from its root',
        "archive/entry.h includes <windows.h>, which its part of the tree may not include",
    ]
    if failures != expected:
        print(f"FAIL  self-test: found {failures}, expected {expected}")
        return 1
    print("ok    self-test: a circle of modules, one of folders, a relative include, <windows.h> in archive/"
          " and <sys/mman.h> in unpack/ are found")
    return 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    root = sys.argv[1] if len(sys.argv) > 1 else "."
    graph, failures = find_faults(root, system_rules())
    for failure in failures:
        print(f"FAIL  {failure}")
    if failures:
        return 1
    print(f"ok    {len(graph)} modules in {len(FOLDERS)} folders include one another without a circle, every"
          " quoted include from the tree's root, every system header within its part")
    return 0


if __name__ == "__main__":
    sys.exit(main())
