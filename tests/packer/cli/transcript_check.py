#!/usr/bin/env python3
"""Runs a terminal transcript shown in a Markdown file and compares what each
command prints with what the file shows, so that a manual's examples stay what
the tool prints.

The transcript is the fenced block holding the line FIRST (for example
"$ ls hello/"). In it, "$ " begins a command (a line ending in "\\" goes on in
the next), and the lines up to the next command are its output on stdout. A
line "    ..." in the output stands for any number of lines. A command that
begins with "pellmor-pack" or "build/host/pellmor-pack" runs PACK instead, and
must match line for line and write nothing to stderr; other commands (ls) are
compared word by word, since a terminal lays out in columns what a pipe gets
one a line. FROM=TO arguments replace text in the commands (paths outside the
test's folder). The commands run with bash in the current folder.

Usage: transcript_check.py MARKDOWN FIRST PACK [FROM=TO ...]
Exits 0 when every command printed what the file shows, else 1 with the
differences.
"""
import re
import shlex
import subprocess
import sys

PACK_WORDS = ("build/host/pellmor-pack", "pellmor-pack")
ANY_LINES = "    ..."


def transcript(markdown, first):
    """The lines of the fenced block that holds `first`."""
    block, inside = [], False
    for line in open(markdown, encoding="utf-8").read().split("\n"):
        if line.startswith("```"):
            if inside and first in block:
                return block
            block, inside = [], not inside
        elif inside:
            block.append(line)
    sys.exit(f"{markdown} has no fenced block with the line {first!r}")


def steps(lines):
    """(command, expected output lines) for each "$ " line of the block."""
    result, i = [], 0
    while i < len(lines):
        if not lines[i].startswith("$ "):
            sys.exit(f"output before any command: {lines[i]!r}")
        command = lines[i][2:]
        while command.endswith("\\"):
            i += 1
            command += "\n" + lines[i]
        i += 1
        output = []
        while i < len(lines) and not lines[i].startswith("$ "):
            output.append(lines[i])
            i += 1
        result.append((command, output))
    return result


def matches(expected, actual):
    pattern = "".join("(?:[^\n]*\n)*?" if line == ANY_LINES else re.escape(line) + "\n" for line in expected)
    return re.fullmatch(pattern, actual) is not None


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    markdown, first, pack = sys.argv[1:4]
    replacements = [argument.split("=", 1) for argument in sys.argv[4:]]
    failures = 0
    for command, expected in steps(transcript(markdown, first)):
        run = command
        for old, new in replacements:
            run = run.replace(old, new)
        ours = next((word for word in PACK_WORDS if run.startswith(word + " ")), None)
        if ours:
            run = shlex.quote(pack) + run[len(ours):]
        done = subprocess.run(["bash", "-c", run], capture_output=True, text=True)
        if ours:
            same = matches(expected, done.stdout) and done.stderr == ""
        else:
            same = " ".join(expected).split() == done.stdout.split()
        if done.returncode != 0 or not same:
            failures += 1
            print(f"FAIL: $ {command}\n  exit status {done.returncode}\n  shown:\n" +
                  "".join(f"    | {line}\n" for line in expected) + "  printed:\n" +
                  "".join(f"    | {line}\n" for line in done.stdout.split("\n")) +
                  "".join(f"    ! {line}\n" for line in done.stderr.split("\n") if line))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
