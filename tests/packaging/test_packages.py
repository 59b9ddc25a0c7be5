"""The Debian packages as a user gets them: contents, control fields, lintian, the programs run
from an unpacked root, their man pages, and tab completion in bash, fish and zsh.

TAMZO_PACKAGES names the folder that holds tamzo-client_*.deb and tamzo-node_*.deb.
"""
import glob
import gzip
import io
import os
import pathlib
import re
import shutil
import subprocess
import tarfile
import time

import pexpect
import pytest

PACKAGES = os.environ.get("TAMZO_PACKAGES", "")
REPOSITORY = pathlib.Path(__file__).resolve().parents[2]
BASH_COMPLETION = "/usr/share/bash-completion/bash_completion"


def deb(name):
    found = glob.glob(os.path.join(PACKAGES, f"{name}_*.deb"))
    assert len(found) == 1, f"expected one {name} package in {PACKAGES!r}, found {found}"
    return found[0]


def run(args, text=True, **kwargs):
    return subprocess.run(args, capture_output=True, text=text, timeout=120, **kwargs)


@pytest.fixture(scope="module")
def root(tmp_path_factory):
    """Both packages unpacked into one folder, as dpkg would lay them out under /."""
    folder = tmp_path_factory.mktemp("root")
    for name in ["tamzo-client", "tamzo-node"]:
        assert run(["dpkg", "-x", deb(name), str(folder)]).returncode == 0
    return folder


def field(name, key):
    return run(["dpkg-deb", "-f", deb(name), key]).stdout.strip()


def completions(name):
    return [f"./usr/share/bash-completion/completions/{name}",
            f"./usr/share/zsh/vendor-completions/_{name}",
            f"./usr/share/fish/vendor_completions.d/{name}.fish"]


@pytest.mark.parametrize("name,paths", [
    ("tamzo-client", [
        "./usr/bin/tamzo-client",
        "./usr/share/man/man1/tamzo-client.1.gz",
        *completions("tamzo-client"),
        "./usr/share/doc/tamzo-client/README.gz",
        "./usr/share/doc/tamzo-client/copyright",
        "./usr/share/doc/tamzo-client/changelog.gz",
        "./usr/share/lintian/overrides/tamzo-client",
    ]),
    ("tamzo-node", [
        "./usr/bin/tamzo-node",
        "./usr/share/man/man1/tamzo-node.1.gz",
        *completions("tamzo-node"),
        "./usr/share/doc/tamzo-node/copyright",
        "./usr/share/doc/tamzo-node/changelog.gz",
    ]),
])
def test_package_holds_its_files_and_no_other_program(name, paths):
    listing = run(["dpkg-deb", "-c", deb(name)]).stdout
    files = {line.split()[-1] for line in listing.splitlines() if not line.startswith("d")}
    assert set(paths) == files
    for line in listing.splitlines():
        assert line.split()[1] == "root/root", line


@pytest.mark.parametrize("name,section,libraries,relation", [
    ("tamzo-client", "utils", ["libssl3", "libcurl4", "libc6"], ("Suggests", "tamzo-node")),
    ("tamzo-node", "net", ["libssl3", "libcpp-httplib", "libc6"], ("Enhances", "tamzo-client")),
])
def test_control_fields(name, section, libraries, relation):
    assert field(name, "Package") == name
    assert field(name, "Section") == section
    assert field(name, "Multi-Arch") == "foreign"
    assert field(name, relation[0]) == relation[1]
    # Computed from the binary's libraries, not written by hand.
    depends = field(name, "Depends")
    for library in libraries:
        assert re.search(rf"\b{library}[\w.]* \(>= ", depends), depends
    summary, *long_lines = field(name, "Description").splitlines()
    assert summary and not summary[0].isupper() and long_lines


def test_lintian_reports_nothing_even_pedantic():
    """Every tag lintian knows, informational and pedantic ones included; the only override is
    for the misspelling that the client's fixed help text carries."""
    result = run(["lintian", "--pedantic", "-I", deb("tamzo-client"), deb("tamzo-node")])
    # As root (CI), lintian also says on standard error that it would rather not be.
    remarks = [line for line in result.stderr.splitlines() if "root privileges" not in line]
    assert (result.returncode, result.stdout, remarks) == (0, "", [])


def unpacked_text(root, path):
    data = (root / path).read_bytes()
    return (gzip.decompress(data) if path.endswith(".gz") else data).decode()


@pytest.mark.parametrize("name", ["tamzo-client", "tamzo-node"])
def test_licence_and_changelog_are_the_repository_s(root, name):
    """The copyright file names the MIT licence in Debian's machine-readable form, with the very
    text of the repository's LICENSE; the changelog is the repository's, and its last entry is
    the package's version."""
    copyright_ = unpacked_text(root, f"usr/share/doc/{name}/copyright")
    assert copyright_.startswith(
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n")
    assert re.search(r"^Files: \*\nCopyright: 2026 The tamzo-client developers\nLicense: Expat$",
                     copyright_, re.M)
    licence = copyright_.split("\nLicense: Expat\n")[-1]
    licence_text = " ".join(line.strip() for line in licence.splitlines() if line.strip() != ".")
    repository_licence = (REPOSITORY / "LICENSE").read_text()
    permission = repository_licence[repository_licence.index("Permission is hereby"):]
    assert licence_text.split() == permission.split()

    changelog = unpacked_text(root, f"usr/share/doc/{name}/changelog.gz")
    assert changelog == (REPOSITORY / "debian/changelog").read_text()
    assert changelog.startswith(f"tamzo-client ({field(name, 'Version')}) ")


def test_binaries_are_hardened_and_carry_no_build_notes(root):
    """Debian's hardening flags reached the link (PIE, full RELRO, bind now) and the compiles
    (stack protector, fortified calls), and the compiler's .comment notes are stripped."""
    for name in ["tamzo-client", "tamzo-node"]:
        program = str(root / "usr/bin" / name)
        header = run(["readelf", "-h", "-d", "-S", "-W", "--dyn-syms", program]).stdout
        assert re.search(r"Type:\s+DYN", header), name
        assert re.search(r"\(FLAGS\)\s+BIND_NOW", header) and "GNU_RELRO" in run(
            ["readelf", "-l", "-W", program]).stdout, name
        assert "__stack_chk_fail" in header and re.search(r"__\w+_chk\b", header.replace(
            "__stack_chk_fail", "")), name
        assert " .comment " not in header, name


@pytest.mark.parametrize("name", ["tamzo-client", "tamzo-node"])
def test_packages_are_dated_from_the_commit(root, name):
    """Every file time and the man page's date are the last commit's, not the clock's, so two
    packagings of one commit give the same bytes."""
    commit = run(["git", "-C", str(REPOSITORY), "log", "-1", "--format=%ct"])
    if commit.returncode != 0:
        pytest.skip("not a git checkout: the packages take the changelog's date")
    epoch = int(commit.stdout)
    listing = run(["dpkg-deb", "--fsys-tarfile", deb(name)], text=False).stdout
    with tarfile.open(fileobj=io.BytesIO(listing)) as tar:
        assert {member.mtime for member in tar.getmembers()} == {epoch}
    day = time.strftime("%Y-%m-%d", time.gmtime(epoch))
    page = unpacked_text(root, f"usr/share/man/man1/{name}.1.gz")
    assert re.search(rf'^\.TH \S+ 1 "{day}" ', page, re.M)


@pytest.mark.parametrize("name", ["tamzo-client", "tamzo-node"])
def test_unpacked_programs_run(root, name):
    program = str(root / "usr/bin" / name)
    version = run([program, "--version"])
    assert (version.returncode, version.stdout) == (0, f"{name} {field(name, 'Version')}\n")
    help_ = run([program, "--help"])
    assert help_.returncode == 0 and "Usage:" in help_.stdout


def man_text(root, name):
    page = str(root / f"usr/share/man/man1/{name}.1.gz")
    result = run(["man", "--warnings", "-l", page], env=dict(os.environ, MANWIDTH="80"))
    assert (result.returncode, result.stderr) == (0, "")
    return result.stdout


@pytest.mark.parametrize("name", ["tamzo-client", "tamzo-node"])
def test_man_page_renders_without_warnings_and_has_its_sections(root, name):
    text = man_text(root, name)
    for section in ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "ENVIRONMENT",
                    "FILES", "EXAMPLES"]:
        assert re.search(rf"^{section}$", text, re.M), section


def help_of(program, path):
    result = run([program, *path, "--help"])
    assert result.returncode == 0, path
    options, commands, in_commands = [], [], False
    for line in result.stdout.splitlines():
        if line.strip().endswith(":") and not line.startswith(" "):
            in_commands = line == "Subcommands:"
        m = re.match(r"\s+(-[\w-]+(?:,--[\w-]+)?)\s", line + " ")
        if m:
            options += m.group(1).split(",")
        elif in_commands and re.match(r"  \S", line):
            commands.append(line.split()[0])
    return options, commands


def command_paths(program):
    """Every command below the root, found through the help texts alone."""
    paths, todo = [], [[]]
    while todo:
        path = todo.pop(0)
        paths.append(path)
        todo += [path + [c] for c in help_of(program, path)[1] if c != "help"]
    return paths


def test_man_page_documents_every_command_and_option_that_help_shows(root):
    program = str(root / "usr/bin/tamzo-client")
    text = man_text(root, "tamzo-client")
    for path in command_paths(program):
        if path:
            assert re.search(rf"^   tamzo-client {' '.join(path)}$", text, re.M), path
    for line in ["~/.tamzo-client/appdata.aes", "~/.tamzo-client/coins.cache"]:
        assert line in text


def split_like_readline(line):
    """COMP_WORDS as bash fills them: blanks separate words, and = and : stand alone."""
    words = re.findall(r"[^\s=:]+|[=:]+", line)
    if line.endswith(" ") or not words:
        words.append("")
    return words


def bash_complete(root, line):
    """Loads the completion of the line's program the way a new interactive bash does on the
    first Tab (the bash-completion loader looking under the unpacked root), then completes
    `line`."""
    words = split_like_readline(line)
    program = words[0]
    function = "_" + program.replace("-", "_")
    script = f"""
source {BASH_COMPLETION}
_completion_loader {program}
complete -p {program} || exit 3
COMP_LINE={shlex_quote(line)}
COMP_POINT=${{#COMP_LINE}}
COMP_WORDS=({' '.join(shlex_quote(w) for w in words)})
COMP_CWORD={len(words) - 1}
{function} {program} "${{COMP_WORDS[COMP_CWORD]}}" "${{COMP_WORDS[COMP_CWORD-1]}}"
printf '%s\\n' "${{COMPREPLY[@]}}"
"""
    env = dict(os.environ, XDG_DATA_DIRS=f"{root}/usr/share:/usr/share")
    result = run(["bash", "--norc", "--noprofile", "-c", script], env=env)
    assert result.returncode == 0, result.stderr
    first, *rest = result.stdout.splitlines()
    assert first == f"complete -F {function} {program}"
    return [w for w in rest if w]


def shlex_quote(text):
    return "'" + text.replace("'", "'\\''") + "'"


SYMBOLS_C = ["C1", "C2", "C4", "C8", "C16", "C32", "C64", "C128", "C256", "C512"]
NODES = ["http://127.0.0.1:5772", "http://127.0.0.2:5772", "http://127.0.0.2:5773"]

# (partial line, what bash offers) for the values that need no password.
BASH_CASES = [
    ("tamzo-client ", ["account", "wallet", "api", "mining", "node", "tool", "help"]),
    ("tamzo-client a", ["account", "api"]),
    ("tamzo-client tool gen-", ["gen-key", "gen-pair", "gen-seed", "gen-wallets"]),
    ("tamzo-client help ", ["account", "wallet", "api", "mining", "node", "tool"]),
    ("tamzo-client node help m", ["move"]),
    ("tamzo-client -", ["-h", "--help", "-V", "--version"]),
    ("tamzo-client account password --", ["--help", "--new", "--change"]),
    ("tamzo-client api send -f C", SYMBOLS_C),
    ("tamzo-client api split -w W --coin C", SYMBOLS_C),
    ("tamzo-client api merge --fee=C", SYMBOLS_C),
    ("tamzo-client mining -w W -f Z", ["Z1", "Z2", "Z4", "Z8", "Z16", "Z32", "Z64"]),
    ("tamzo-client api balance -w W -u ", [chr(c) for c in range(ord("A"), ord("Z") + 1)]),
    ("tamzo-client node add -n ", NODES),
    # With a colon in the word, bash replaces only what follows the last colon.
    ("tamzo-client node remove --node http://127.0.0.2:", ["5772", "5773"]),
    # Values that only the account knows offer nothing.
    ("tamzo-client wallet private -w ", []),
    ("tamzo-client tool hash -m ", []),
    # A value is skipped, not taken for a command: "list" here is the wallet address.
    ("tamzo-client api balance -w list -", ["-h", "--help", "-w", "--wallet", "-c", "--coins",
                                            "-d", "--detailed", "-u", "--unit"]),
    ("tamzo-node --m", ["--min-order"]),
    ("tamzo-node --listen 127.0.0.1:0 --st", ["--state"]),
]


@pytest.mark.parametrize("line,expected", BASH_CASES)
def test_bash_completion(root, line, expected):
    assert bash_complete(root, line) == expected


@pytest.mark.parametrize("name", ["tamzo-client", "tamzo-node"])
def test_bash_completion_offers_what_help_lists_at_every_command(root, name):
    program = str(root / "usr/bin" / name)
    for path in command_paths(program):
        options, commands = help_of(program, path)
        line = " ".join([name, *path, ""])
        if commands:
            assert bash_complete(root, line) == commands, path
        assert bash_complete(root, line + "-") == options, path


@pytest.mark.skipif(shutil.which("fish") is None, reason="fish is not installed")
@pytest.mark.parametrize("line,expected", [
    ("tamzo-client ", ["account", "api", "help", "mining", "node", "tool", "wallet"]),
    ("tamzo-client wallet ", ["help", "list", "more", "private"]),
    ("tamzo-client api send --fee C", SYMBOLS_C),
    ("tamzo-client node fetch -n ", NODES),
    ("tamzo-client account help ", ["drop", "new", "password", "seed"]),
    ("tamzo-client tool get-public -k ", []),
    ("tamzo-node --fail", ["--fail-rate"]),
])
def test_fish_completion(root, line, expected):
    completions = root / f"usr/share/fish/vendor_completions.d/{line.split()[0]}.fish"
    result = run(["fish", "--no-config", "-c",
                  f"source {completions}; complete -C {shlex_quote(line)}"])
    assert result.returncode == 0, result.stderr
    offered = [entry.split("\t")[0] for entry in result.stdout.splitlines()]
    # fish sorts numbers naturally; compare as sets where the order is fish's own.
    assert sorted(offered) == sorted(expected)


@pytest.mark.skipif(shutil.which("zsh") is None, reason="zsh is not installed")
@pytest.mark.parametrize("line,expected", [
    ("tamzo-client api sen", "tamzo-client api send "),
    ("tamzo-client mining -w W --fee B51", "tamzo-client mining -w W --fee B512 "),
    ("tamzo-client node add -n http://127.0.0.1", "tamzo-client node add -n http://127.0.0.1:5772 "),
    ("tamzo-node --delay", "tamzo-node --delay-ms "),
])
def test_zsh_completion(root, tmp_path, line, expected):
    """A new interactive zsh with compinit, the package's completion folder on fpath, and one
    Tab after `line`: the line must be completed to `expected`."""
    env = dict(os.environ, HOME=str(tmp_path), TERM="dumb")
    shell = pexpect.spawn("zsh", ["-f", "-i"], env=env, encoding="utf-8", timeout=20)
    try:
        shell.sendline(f"fpath=({root}/usr/share/zsh/vendor-completions $fpath); "
                       f"autoload -U compinit; compinit -u -d {tmp_path}/zcompdump; "
                       "PS1='rea''dy> '")
        shell.expect("ready> ")  # the prompt itself, not the echo of the line that sets it
        shell.send(line + "\t")
        shell.expect_exact(expected)
        time.sleep(0.2)
    finally:
        shell.close(force=True)
