#!/usr/bin/env python3
"""Writes a package source folder of about TOTAL_MB megabytes for the build
benchmark: many small files and a few large ones, text-like and binary-like.

Text-like files are slices of real text from /usr (C headers, Perl and Python
sources, documentation); binary-like files slices of real programs and shared
libraries. A large file is a run of slices taken at random places, so a slice
seldom repeats within deflate's 32 KiB window and each file compresses about as
its kind of data does. One large file is random bytes: the installer payloads
that are archives already. The same seed on the same machine gives the same
folder.

Usage: make_big_folder.py FOLDER [TOTAL_MB] [SEED]
"""
import os
import random
import sys

TEXT_ROOTS = ["/usr/include", "/usr/share/perl", "/usr/lib/python3.11", "/usr/share/doc"]
TEXT_ENDINGS = (".h", ".hpp", ".pm", ".pl", ".pod", ".py", ".txt", ".html", "copyright", "README")
BINARY_ROOTS = ["/usr/lib/x86_64-linux-gnu", "/usr/bin", "/usr/lib/gcc", "/usr/libexec"]
CORPUS_BYTES = 48 << 20  # of each kind


def gather(roots, wanted, limit, seed):
    """Concatenates regular files under roots (in a seeded order) up to limit bytes."""
    paths = []
    for root in roots:
        for folder, _, names in os.walk(root):
            for name in names:
                path = os.path.join(folder, name)
                if wanted(name) and os.path.isfile(path) and not os.path.islink(path):
                    paths.append(path)
    paths.sort()
    random.Random(seed).shuffle(paths)
    parts, size = [], 0
    for path in paths:
        try:
            with open(path, "rb") as f:
                data = f.read(4 << 20)
        except OSError:
            continue
        parts.append(data)
        size += len(data)
        if size >= limit:
            break
    corpus = b"".join(parts)
    if len(corpus) < 1 << 20:
        sys.exit("make_big_folder: found only %d bytes under %s" % (len(corpus), roots))
    return corpus


def is_binary_name(name):
    return ".so" in name or "." not in name


def slices(rng, corpus, size, step):
    """size bytes made of slices of about `step` bytes from random places."""
    out, left = [], size
    while left > 0:
        n = min(left, rng.randint(step // 2, step * 3 // 2))
        at = rng.randrange(0, len(corpus) - n)
        out.append(corpus[at:at + n])
        left -= n
    return b"".join(out)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    top = sys.argv[1]
    total = int(sys.argv[2]) * 1000000 if len(sys.argv) > 2 else 1000000000
    rng = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else 15)
    text = gather(TEXT_ROOTS, lambda n: n.endswith(TEXT_ENDINGS), CORPUS_BYTES, 1)
    binary = gather(BINARY_ROOTS, is_binary_name, CORPUS_BYTES, 2)

    os.makedirs(top)
    with open(os.path.join(top, "setup.inf"), "wb") as f:
        f.write(b'[Version]\r\nSignature="$Windows NT$"\r\n')
    written = 0

    def put(relative, data):
        nonlocal written
        path = os.path.join(top, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        written += len(data)

    # A few large files: 30% of the whole (text, binary, random).
    large = total * 30 // 100
    put("payload/manual.txt", slices(rng, text, large * 40 // 100, 256 << 10))
    put("payload/engine.dll", slices(rng, binary, large * 40 // 100, 256 << 10))
    put("payload/media.cab", rng.randbytes(large * 20 // 100))
    # Medium files of 1 to 8 MB: 30%.
    medium_end = written + total * 30 // 100
    i = 0
    while written < medium_end:
        size = rng.randint(1 << 20, 8 << 20)
        kind = i % 2
        put("lib/m%03d.%s" % (i, "dll" if kind else "xml"),
            slices(rng, binary if kind else text, size, 128 << 10))
        i += 1
    # Many small files, 100 bytes to 256 KB, sizes spread evenly on a log scale: the rest.
    i = 0
    while written < total:
        size = int(100 * (2621.44 ** rng.random()))
        kind = rng.random() < 0.5
        put("files/d%03d/f%05d.%s" % (i // 200, i, "bin" if kind else "txt"),
            slices(rng, binary if kind else text, size, 32 << 10))
        i += 1
    print("%d bytes in %d small, %d medium and 3 large files" % (written, i, len(os.listdir(os.path.join(top, "lib")))))


if __name__ == "__main__":
    main()
