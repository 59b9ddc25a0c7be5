"""What the lints of this folder share: the repository's files as git knows them, its C++ files
among them, and the includes of a file. Not a lint itself: scripts/lint.sh runs the lint-* files
alone."""
import pathlib
import re
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent.parent

SOURCE = re.compile(r"\.(c|cc|cpp|cxx|h|hh|hpp|hxx|inc|ipp)$")
# The delimiter ('<' or '"') and the name.
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def repository_files():
    """The repository's files, sorted: tracked ones and untracked ones not ignored, so that a new
    file is checked before it is added; a file deleted but still tracked is not among them."""
    listed = subprocess.run(["git", "ls-files", "--cached", "--others", "--exclude-standard",
                             "-z"], cwd=ROOT, capture_output=True, text=True)
    if listed.returncode != 0:
        # The files of the repository are what git knows; a build folder is not among them.
        sys.exit(f"git cannot list the repository's files: {listed.stderr.strip()}")
    return sorted({name for name in listed.stdout.split("\0") if name and (ROOT / name).is_file()})


def source_files():
    """The repository's C++ files, sorted."""
    return [path for path in repository_files() if SOURCE.search(path)]


def includes(path):
    """The includes of the repository file `path`: (line number, delimiter, name) each."""
    text = (ROOT / path).read_text(encoding="utf-8", errors="replace")
    for number, line in enumerate(text.splitlines(), 1):
        match = INCLUDE.match(line)
        if match:
            yield number, *match.groups()
