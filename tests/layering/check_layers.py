#!/usr/bin/env python3
"""Fails when a library includes a header of a library above it in the stack, or when a library
that must stay free of the window toolkit includes Dear ImGui, GLFW or OpenGL.

Usage: check_layers.py <source root>
"""
import os
import re
import sys

# Each library folder and the folders it may include from (itself always). The stack, bottom up:
# platform; the dsp core; sources, processing, recording; the engine and export; the shell
# services; reports; the interface libraries (the source state without a window below the others); the
# program.
ALLOWED = {
    "platform": [],
    "dsp/core": [],
    "dsp/sources": ["platform", "dsp/core"],
    "dsp/processing": ["dsp/core"],
    "dsp/recording": ["platform", "dsp/core", "dsp/processing"],
    "dsp/engine": ["platform", "dsp/core", "dsp/sources", "dsp/processing", "dsp/recording"],
    "dsp/export": ["platform", "dsp/core", "dsp/processing", "dsp/recording"],
    "app/services": ["platform", "dsp/core"],
    "report": ["platform", "dsp/core", "dsp/processing", "dsp/recording", "app/services"],
    "gui/plot": ["app/services"],
    "gui/source": ["platform", "dsp/core", "dsp/sources", "dsp/processing", "dsp/recording", "dsp/engine",
                   "app/services"],
    "app": ["platform", "dsp/core", "dsp/sources", "dsp/processing", "dsp/recording", "dsp/engine",
            "dsp/export", "app/services", "report", "gui/plot"],
    "gui/canvas": ["platform", "dsp/core", "dsp/sources", "dsp/processing", "dsp/recording", "dsp/engine",
                   "dsp/export", "app/services", "report", "gui/plot", "app", "gui/source"],
    "gui/panels": ["platform", "dsp/core", "dsp/sources", "dsp/processing", "dsp/recording", "dsp/engine",
                   "dsp/export", "app/services", "report", "gui/plot", "app", "gui/source", "gui/canvas"],
    "gui/export": ["platform", "dsp/core", "dsp/sources", "dsp/processing", "dsp/recording", "dsp/engine",
                   "dsp/export", "app/services", "report", "gui/plot", "app", "gui/source"],
    "gui/config": ["platform", "dsp/core", "dsp/sources", "dsp/processing", "dsp/recording", "dsp/engine",
                   "dsp/export", "app/services", "gui/source", "gui/canvas"],
    "gui/layout": ["platform", "dsp/core", "dsp/sources", "dsp/processing", "dsp/recording", "dsp/engine",
                   "dsp/export", "app/services", "report", "gui/source", "gui/canvas", "gui/panels", "gui/config"],
    "gui/tabs": ["platform", "dsp/core", "dsp/sources", "dsp/processing", "dsp/recording", "dsp/engine",
                 "dsp/export", "app/services", "report", "gui/plot", "app", "gui/source", "gui/canvas",
                 "gui/panels", "gui/config", "gui/layout"],
    "app/main": ["platform", "dsp/core", "dsp/sources", "dsp/processing", "dsp/recording",
                 "dsp/engine", "dsp/export", "app/services", "report", "gui/plot", "app", "gui/source",
                 "gui/canvas", "gui/panels", "gui/config", "gui/layout", "gui/tabs", "gui/export"],
}

# Libraries that never see the window toolkit.
NO_TOOLKIT = ["platform", "dsp/core", "dsp/sources", "dsp/processing", "dsp/recording", "dsp/engine",
              "dsp/export", "app/services", "report", "gui/source", "gui/config", "gui/layout"]
TOOLKIT_HEADER = re.compile(r'^(imgui|imgui_internal|imconfig|backends/|GLFW/|GL/|KHR/|glad/|implot)')

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
SOURCE_ENDINGS = (".h", ".hpp", ".cpp", ".c", ".inc")


def library_of(path, libraries):
    """The deepest library folder holding `path` (relative, with '/')."""
    best = None
    for lib in libraries:
        if path == lib or path.startswith(lib + "/"):
            if best is None or len(lib) > len(best):
                best = lib
    return best


def check(root, libraries=ALLOWED):
    problems = []
    for top in sorted({lib.split("/")[0] for lib in libraries}):
        base = os.path.join(root, top)
        if not os.path.isdir(base):
            continue
        for folder, _, names in os.walk(base):
            for name in sorted(names):
                if not name.endswith(SOURCE_ENDINGS):
                    continue
                full = os.path.join(folder, name)
                rel = os.path.relpath(full, root).replace(os.sep, "/")
                lib = library_of(rel, libraries)
                if lib is None:
                    problems.append(f"{rel}: lies in no library folder of the stack")
                    continue
                with open(full, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        header = m.group(2)
                        if lib in NO_TOOLKIT and TOOLKIT_HEADER.match(header):
                            problems.append(f"{rel}:{number}: {lib} must not include {header}")
                            continue
                        if m.group(1) != '"':
                            continue
                        target = library_of(header, libraries)
                        if target is None or target == lib:
                            continue
                        if target not in libraries[lib]:
                            problems.append(f"{rel}:{number}: {lib} must not include {header} ({target})")
    return problems


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    problems = check(sys.argv[1])
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} include(s) break the library stack")
        return 1
    print("library stack holds")
    return 0


if __name__ == "__main__":
    sys.exit(main())
