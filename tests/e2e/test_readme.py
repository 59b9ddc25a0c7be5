"""The README's command reference is what the built client prints for `--help`."""
import difflib
import importlib.util
import pathlib

from build_info import WINDOWS
from conftest import CLIENT, home_env, run

ROOT = pathlib.Path(__file__).resolve().parent.parent.parent
SCRIPT = ROOT / "scripts" / "update-readme-reference.py"


def load_script():
    found = importlib.util.spec_from_file_location("update_readme_reference", SCRIPT)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def visible(text):
    """The lines of `text` with their trailing spaces shown, since the help texts end some lines
    with spaces that a diff would otherwise hide."""
    lines = []
    for line in text.splitlines():
        bare = line.rstrip(" ")
        lines.append(bare + "\u00b7" * (len(line) - len(bare)) + "\n")
    return lines


def test_readme_reference_is_every_help_text(home):
    assert CLIENT, "TAMZO_CLIENT must name the built binary"
    script = load_script()
    readme = (ROOT / "README.md").read_text(encoding="utf-8")
    start, end = script.block_span(readme)
    # The Windows client prints the same texts, run as every test runs it; its usage lines name
    # the program without ".exe".
    texts = script.reference(lambda args: run(args, env=home_env(home))) if WINDOWS \
        else script.reference(script.runner_of(CLIENT))
    # Every command of the tree gets its own text: a walk that lost a group would still agree
    # with a README written by it.
    for path in ["", " account password", " api balance", " mining", " node fetch",
                 " tool extract-public"]:
        assert f"Usage: tamzo-client{path} [OPTIONS]" in texts, f"no help text of '{path}'"
    expected = script.as_block(texts)
    if readme[start:end] != expected:
        diff = "".join(difflib.unified_diff(
            visible(readme[start:end]), visible(expected), "README.md", "--help", n=1))
        raise AssertionError(
            "README.md's command reference differs from the client's help texts; run "
            f"scripts/update-readme-reference.py {CLIENT} to rewrite it (trailing spaces shown "
            f"as \u00b7):\n{diff}")
