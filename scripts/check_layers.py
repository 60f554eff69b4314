#!/usr/bin/env python3
"""Fails when a source file includes a header of a layer above its own.

The layers, lowest first, and the host's folders in their own order, are written once here; the
build's include paths give the same answer for the libraries, this check also covers headers that
no library compiles on their own and the folders inside host/.

Usage: check_layers.py [ROOT]   (prints one line per offending include; exit status 1 if any)
"""

import os
import re
import sys

# Which layers a layer may include, besides itself.
LAYERS = {
    "engine": set(),
    "script": {"engine"},
    "tween": {"engine"},
    "skeleton": {"engine"},
    "sdk": {"engine"},
    "host": {"engine", "script", "tween", "skeleton", "sdk"},
    "app": {"engine", "script", "tween", "skeleton", "sdk", "host"},
    "tools": {"engine"},
}

# The host's folders, lowest first; a folder includes only lower ranks and itself. Folders of one
# rank stay independent of each other. The files at host/ itself wire the folders together.
HOST_RANKS = {
    "core": 0,
    "scripthost": 1,
    "net": 2,
    "services": 2,
    "resources": 2,
    "ui": 2,
    "motion": 2,
    "launch": 3,
    "world": 3,
    "": 4,
}
# Folders that stand apart from the rest of host/: the tools build on them alone.
HOST_STANDALONE = {"patch"}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCES = (".h", ".hpp", ".cpp", ".cc")


def host_folder(path):
    parts = path.split("/")
    return parts[1] if len(parts) > 2 else ""


def allowed(source, header):
    src_layer, hdr_layer = source.split("/")[0], header.split("/")[0]
    if src_layer not in LAYERS:
        return True  # tests, benchmarks, fuzz targets use anything
    if hdr_layer == "host" and src_layer == "tools":
        return host_folder(header) in HOST_STANDALONE
    if hdr_layer != src_layer:
        return hdr_layer in LAYERS[src_layer]
    if src_layer != "host":
        return True
    src, hdr = host_folder(source), host_folder(header)
    if src == hdr:
        return True
    if src in HOST_STANDALONE or hdr in HOST_STANDALONE:
        return hdr in HOST_STANDALONE and src not in HOST_STANDALONE
    if src not in HOST_RANKS or hdr not in HOST_RANKS:
        return False  # a folder new to host/ takes its rank here first
    return HOST_RANKS[hdr] < HOST_RANKS[src]


def project_header(root, source, name):
    """The include as a path from the root, or None for a header outside the project."""
    beside = os.path.normpath(os.path.join(os.path.dirname(source), name))
    if os.path.isfile(os.path.join(root, beside)) and "/" in name:
        return beside
    if name.split("/")[0] in LAYERS and os.path.isfile(os.path.join(root, name)):
        return name
    if os.path.isfile(os.path.join(root, beside)):
        return beside
    return None


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else ".")
    faults = []
    for layer in LAYERS:
        for folder, _, files in os.walk(os.path.join(root, layer)):
            for file in sorted(files):
                if not file.endswith(SOURCES):
                    continue
                source = os.path.relpath(os.path.join(folder, file), root)
                with open(os.path.join(root, source), encoding="utf-8") as text:
                    for number, line in enumerate(text, 1):
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        header = project_header(root, source, match.group(1))
                        if header and not allowed(source, header):
                            faults.append(f"{source}:{number}: includes {header}, "
                                          "a layer above its own")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
