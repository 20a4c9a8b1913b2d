#!/usr/bin/env python3
"""Checks the include graph of the non-test code for circles.

A module is a header and its source of one name (archive/extract.h with archive/extract.cpp);
a folder is a layer. Neither modules nor folders may include each other in a circle: a circle
makes two pieces one, which no newcomer can take apart. Which folder may include which is the
build's rule (the layer views in CMakeLists.txt), proved by upward_include_test.sh; this script
adds what the views cannot see: circles inside a folder, and a circle at folder level that the
views would allow.

usage: include_graph.py SOURCE-DIR   (exit status 1 and each circle printed when there is one)
       include_graph.py --self-test   (shows on a small tree that both kinds of circle are found)
"""
import os
import re
import sys
import tempfile

FOLDERS = ["unpack", "platform", "settings", "archive", "setup", "pack", "tools"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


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


def find_circles(root):
    graph = modules(root)
    failures = [("modules", c) for c in circles(graph)]
    failures += [("folders", c) for c in circles(folder_graph(graph))]
    return graph, failures


def self_test():
    """A tree with a circle of two modules in one folder and one of two folders."""
    files = {
        "archive/walk.h": '#include "archive/extract.h"\n',
        "archive/extract.cpp": '#include "archive/extract.h"\n#include "archive/walk.h"\n',
        "archive/extract.h": '#include "settings/policy.h"\n',
        "settings/policy.cpp": '#include "archive/entry.h"\n',
        "archive/entry.h": "",
        "unpack/table.cpp": '#include "unpack/table.h"\n',
        "unpack/table.h": "",
    }
    with tempfile.TemporaryDirectory() as root:
        for name, text in files.items():
            os.makedirs(os.path.join(root, os.path.dirname(name)), exist_ok=True)
            with open(os.path.join(root, name), "w") as f:
                f.write(text)
        _, failures = find_circles(root)
    expected = [("modules", ["archive/extract", "archive/walk"]), ("folders", ["archive", "settings"])]
    if failures != expected:
        print(f"FAIL  self-test: found {failures}, expected {expected}")
        return 1
    print("ok    self-test: a circle of modules and one of folders are found")
    return 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    root = sys.argv[1] if len(sys.argv) > 1 else "."
    graph, failures = find_circles(root)
    for kind, circle in failures:
        print(f"FAIL  a circle of {kind}: {' -> '.join(circle)}")
    if failures:
        return 1
    print(f"ok    {len(graph)} modules in {len(FOLDERS)} folders include one another without a circle")
    return 0


if __name__ == "__main__":
    sys.exit(main())
