#!/usr/bin/env python3
"""Sets what wixl 0.101 makes up anew each time in a Windows Installer
package's summary information: the package code (a random GUID; wixl ignores
the one the source gives) and the times it was created and last saved (the
clock). Without this no two builds of one source give the same bytes.

  msi-summary.py PACKAGE.msi PACKAGE-CODE EPOCH

The stream is rewritten in place, byte for byte the same length: the GUID is
a string of fixed length and each time a FILETIME of 8 bytes.
"""
import re
import sys
import uuid

VT_LPSTR = b"\x1e\x00\x00\x00"
VT_FILETIME = b"\x40\x00\x00\x00"
# The revision number (the package code) as wixl writes it: a 39-byte string,
# padded to 40, followed by the creation and last-save times.
SUMMARY = re.compile(
    re.escape(VT_LPSTR) + b"\x27\x00\x00\x00(\\{[0-9A-F]{8}(?:-[0-9A-F]{4}){3}-[0-9A-F]{12}\\})\x00\x00"
    + re.escape(VT_FILETIME) + b"(.{8})" + re.escape(VT_FILETIME) + b"(.{8})", re.S)
EPOCH_AS_FILETIME = 116444736000000000  # 1970-01-01 in 100 ns steps from 1601-01-01


def main():
    path, code, epoch = sys.argv[1], sys.argv[2], int(sys.argv[3])
    code = "{" + str(uuid.UUID(code)).upper() + "}"
    data = bytearray(open(path, "rb").read())
    found = list(SUMMARY.finditer(data))
    if len(found) != 1:
        sys.exit(f"msi-summary.py: {path}: found {len(found)} summary streams of the form wixl writes, not one")
    match = found[0]
    time = (EPOCH_AS_FILETIME + epoch * 10_000_000).to_bytes(8, "little")
    data[match.start(1):match.end(1)] = code.encode("ascii")
    data[match.start(2):match.end(2)] = time
    data[match.start(3):match.end(3)] = time
    with open(path, "r+b") as stream:
        stream.write(data)


if __name__ == "__main__":
    main()
