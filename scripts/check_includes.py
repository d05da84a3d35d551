#!/usr/bin/env python3
"""Checks the include graph of the tree between folders: a folder whose
files include a header of another folder depends on that folder, and no
chain of such dependencies may lead back to where it started.

usage: scripts/check_includes.py [ROOT]
Prints each cycle found, with one include that makes each of its steps, and
exits with 1 when there is one."""
import os
import re
import subprocess
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)
SOURCES = (".h", ".hpp", ".cpp", ".cc")


def tracked_sources(root):
    """The tree's sources: what git knows of, or, outside a clone, every
    source outside build trees and hidden folders."""
    try:
        out = subprocess.run(["git", "-C", root, "ls-files", "--cached", "--others",
                              "--exclude-standard"], capture_output=True, text=True, check=True)
        return [p for p in out.stdout.splitlines() if p.endswith(SOURCES)]
    except (OSError, subprocess.CalledProcessError):
        found = []
        for here, dirs, files in os.walk(root):
            dirs[:] = [d for d in dirs if not d.startswith(".") and d != "build"]
            found += [os.path.relpath(os.path.join(here, f), root)
                      for f in files if f.endswith(SOURCES)]
        return found


def resolve(root, including, name):
    """The include's path from the root: as written when the tree has it
    there (the tree's own include style), else beside the including file."""
    if os.path.isfile(os.path.join(root, name)):
        return os.path.normpath(name)
    beside = os.path.normpath(os.path.join(os.path.dirname(including), name))
    if os.path.isfile(os.path.join(root, beside)):
        return beside
    return None


def folder_graph(root):
    """{folder: {folder it includes from: (file, include) that shows it}}."""
    graph = {}
    for path in tracked_sources(root):
        try:
            with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                text = f.read()
        except FileNotFoundError:
            continue
        here = os.path.dirname(path)
        graph.setdefault(here, {})
        for name in INCLUDE.findall(text):
            target = resolve(root, path, name)
            if target is None:
                continue
            there = os.path.dirname(target)
            if there != here:
                graph[here].setdefault(there, (path, name))
                graph.setdefault(there, {})
    return graph


def cycles(graph):
    """The strongly connected components of more than one folder (Tarjan)."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in graph[v]:
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            component = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                component.append(w)
                if w == v:
                    break
            if len(component) > 1:
                found.append(sorted(component))

    sys.setrecursionlimit(10000)
    for v in sorted(graph):
        if v not in index:
            visit(v)
    return found


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "."
    graph = folder_graph(root)
    bad = cycles(graph)
    for component in bad:
        members = set(component)
        print("include cycle between folders: " + ", ".join(component))
        for here in component:
            for there, (path, name) in sorted(graph[here].items()):
                if there in members:
                    print(f"  {here} -> {there}: {path} includes \"{name}\"")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
