#!/usr/bin/env python3
"""Include arrows follow the layers: a file includes only its own layer and the layers below it.

    main -> cli -> commands -> mining -> net, store -> base -> platform -> core
    node -> base -> platform -> core

store and net do not include each other. platform is src/platform/, the seam behind which every
service of the operating system lives; the layers above it may include it, and it may include any
header of the core, among them core/system_primitives.hpp, which declares what the platform
provides of the system. packaging/ (the docs generators) may include anything of the program and of
node/; tests/, bench/ and fuzz/ may include the same and their own folder (node/tests/ belongs to
tests). tests/support/, the code that tests, benchmarks and fuzz targets share, may include the
program and node/, and is the one part of tests/ that bench/ and fuzz/ may include. Nothing of
core/, src/ or node/ includes packaging/, tests/, bench/ or fuzz/.

Every library has the repository root on its include path, so the compiler accepts any arrow;
this script is what keeps them one way. Both "..." and <...> includes are checked, since either
finds a repository header; a quoted include must name a file of the repository, so that a path
this script cannot resolve does not slip past it.
"""
import pathlib
import sys

from repository import ROOT, includes, source_files

# Layer of a file, by the first matching prefix of its path (longest prefixes first).
LAYERS = [
    ("node/tests/", "tests"),
    ("src/main.cpp", "main"),
    ("src/base/", "base"),
    ("src/store/", "store"),
    ("src/net/", "net"),
    ("src/mining/", "mining"),
    ("src/commands/", "commands"),
    ("src/cli/", "cli"),
    ("src/platform/", "platform"),
    ("core/", "core"),
    ("node/", "node"),
    ("packaging/", "packaging"),
    ("tests/support/", "test-support"),
    ("tests/", "tests"),
    ("bench/", "bench"),
    ("fuzz/", "fuzz"),
    ("cmake/", "build"),
]

BELOW = {
    "core": set(),
    "platform": {"core"},
    "base": {"platform", "core"},
    "store": {"base", "platform", "core"},
    "net": {"base", "platform", "core"},
    "mining": {"store", "net", "base", "platform", "core"},
    "commands": {"mining", "store", "net", "base", "platform", "core"},
    "cli": {"commands", "mining", "store", "net", "base", "platform", "core"},
    "main": {"cli", "commands", "mining", "store", "net", "base", "platform", "core"},
    "node": {"base", "platform", "core"},
    # The build's own programs (a layer's wall) include nothing of ours.
    "build": set(),
}
PROGRAM = BELOW["main"] | {"node", "platform"}
BELOW["packaging"] = PROGRAM
BELOW["test-support"] = PROGRAM
for outside in ("tests", "bench", "fuzz"):
    BELOW[outside] = PROGRAM | {"packaging", "test-support"}


def layer_of(path):
    for prefix, layer in LAYERS:
        if path == prefix or path.startswith(prefix):
            return layer
    return None


def resolve(including, delimiter, name):
    """The repository path that `#include` finds, or None for a header from elsewhere."""
    candidates = []
    if delimiter == '"':
        # A quoted include looks first in the including file's folder.
        candidates.append(pathlib.PurePosixPath(including).parent / name)
    candidates.append(pathlib.PurePosixPath(name))
    for candidate in candidates:
        normal = pathlib.PurePosixPath(*[p for p in candidate.parts if p != "."])
        parts = []
        for part in normal.parts:
            if part == ".." and parts:
                parts.pop()
            else:
                parts.append(part)
        path = "/".join(parts)
        if not path.startswith("../") and (ROOT / path).is_file():
            return path
    return None


def main():
    faults = []
    for path in source_files():
        layer = layer_of(path)
        if layer is None:
            faults.append(f"{path}:1: a C++ file outside every layer; give its folder a place "
                          f"in tests/lint/lint-includes.py")
            continue
        for number, delimiter, name in includes(path):
            target = resolve(path, delimiter, name)
            if target is None:
                if delimiter == '"':
                    faults.append(f"{path}:{number}: \"{name}\" is no file of the repository; "
                                  f"include outside headers with <...>")
                continue
            target_layer = layer_of(target)
            if target_layer != layer and target_layer not in BELOW[layer]:
                faults.append(f"{path}:{number}: {layer} includes {target} of {target_layer}; "
                              f"{layer} may include only "
                              f"{', '.join(sorted(BELOW[layer] | {layer}))}")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
