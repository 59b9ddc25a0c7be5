#!/usr/bin/env python3
"""Packs the Windows client's release archive from a build folder:
tamzo-client-<version>-windows-x86_64.zip holding tamzo-client.exe, LICENSE, README.txt and
SHA256SUMS, in that order, each dated SOURCE_DATE_EPOCH, so that one commit gives one archive.

    windows-zip.py BUILD_FOLDER
"""
import hashlib
import os
import pathlib
import sys
import time
import zipfile

ROOT = pathlib.Path(__file__).resolve().parent.parent


def version(build):
    """The version the build was configured with (cmake/windows.cmake writes it)."""
    return (build / "version.txt").read_text(encoding="ascii").strip()


def windows_text(path):
    """A text file as a Windows editor shows it best: CR LF line ends."""
    return path.read_bytes().replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    build = pathlib.Path(sys.argv[1])
    epoch = int(os.environ["SOURCE_DATE_EPOCH"])
    # Zip dates have two-second steps and start in 1980.
    date = time.gmtime(max(epoch, 315532800))[:6]
    files = [
        ("tamzo-client.exe", (build / "tamzo-client.exe").read_bytes()),
        ("LICENSE", windows_text(ROOT / "LICENSE")),
        ("README.txt", windows_text(ROOT / "packaging" / "windows" / "README.txt")),
    ]
    sums = "".join(f"{hashlib.sha256(data).hexdigest()}  {name}\r\n" for name, data in files)
    files.append(("SHA256SUMS", sums.encode("ascii")))

    archive = build / f"tamzo-client-{version(build)}-windows-x86_64.zip"
    with zipfile.ZipFile(archive, "w", compression=zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        for name, data in files:
            entry = zipfile.ZipInfo(name, date_time=date)
            entry.compress_type = zipfile.ZIP_DEFLATED
            entry.create_system = 0  # made on "MS-DOS": no Unix owner or mode inside
            entry.external_attr = 0
            z.writestr(entry, data)
    digest = hashlib.sha256(archive.read_bytes()).hexdigest()
    print(f"{archive}  sha256 {digest}")


if __name__ == "__main__":
    main()
