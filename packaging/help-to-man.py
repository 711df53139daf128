#!/usr/bin/env python3
"""Writes a program's manual page from its own --help, so that the two cannot
differ. A command-line tool with commands gets each command's --help as a
section of its own, the commands taken from the "Subcommands:" list.

Usage: help-to-man.py [--run-with EMULATOR] PROGRAM NAME SUMMARY VERSION DATE OUTPUT
(EMULATOR runs a cross-built PROGRAM, such as qemu-aarch64.)
"""
import re
import subprocess
import sys


def run_help(program, *words):
    return subprocess.run([*program, *words, "--help"], check=True, capture_output=True, text=True).stdout


def escape(line):
    line = line.replace("\\", "\\e").replace("-", "\\-")
    return "\\&" + line if line.startswith((".", "'")) else line


def heading(line):
    """'Exit status:' and the like, at the start of a line."""
    return re.fullmatch(r"[A-Z][A-Za-z ,;()]*:", line) is not None


def body(text, level):
    """Headings become sections; everything else keeps its layout."""
    out, block = [], []

    def flush():
        while block and not block[-1].strip():
            block.pop()
        if block:
            out.extend([".nf"] + [escape(l) for l in block] + [".fi"])
        block.clear()

    for line in text.rstrip("\n").split("\n"):
        if heading(line):
            flush()
            out.append(f"{level} {escape(line[:-1]).upper() if level == '.SH' else escape(line[:-1])}")
        elif block or line.strip():
            block.append(line)
    flush()
    return out


def commands(help_text):
    listed = help_text.split("\nSubcommands:\n", 1)
    if len(listed) == 1:
        return []
    names = []
    for line in listed[1].split("\n"):
        match = re.match(r"  (\w[\w-]*)\s", line)
        if not match:
            break
        names.append(match.group(1))
    return names


def main():
    arguments = sys.argv[1:]
    emulator = []
    if arguments[:1] == ["--run-with"]:
        emulator, arguments = arguments[1:2], arguments[2:]
    path, name, summary, version, date, output = arguments
    program = [*emulator, path]
    help_text = run_help(program)
    usage = re.search(r"^Usage: (.*)\n", help_text, re.MULTILINE)
    if not usage:
        sys.exit(f"{path} --help shows no 'Usage:' line")
    page = [
        f'.TH {name.upper()} 1 "{date}" "{name} {version}" "User Commands"',
        ".SH NAME",
        f"{escape(name)} \\- {escape(summary)}",
        ".SH SYNOPSIS",
        escape(usage.group(1)),
        ".SH DESCRIPTION",
    ]
    page += body(help_text[: usage.start()] + help_text[usage.end() :], ".SH")
    for command in commands(help_text):
        text = run_help(program, command)
        # Most commands repeat the tool's exit status, given once above.
        before, marker, status = text.partition("\nExit status:\n")
        if marker and status.strip() == help_text.partition("\nExit status:\n")[2].strip():
            text = before
        text = text.replace(f"Usage: {command} ", f"Usage: {name} {command} ", 1)
        page.append(f".SH {escape(command.upper())}")
        page += body(text, ".SS")
    with open(output, "w", encoding="utf-8") as file:
        file.write("\n".join(page) + "\n")


if __name__ == "__main__":
    main()
