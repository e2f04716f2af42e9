#!/usr/bin/env python3
"""Whole-process comparison of tarnwick-convert -j 2 against -j 1.

Copies the JPEG photos of a folder (default: the desktop backgrounds Debian's
mate-backgrounds package installs) round-robin into 40 files in a scratch folder,
then runs `tarnwick-convert -q --to gif -j 1` and `-j 2` in turn (A B A B ...) and
prints the median wall and CPU seconds of each and the median of the pairwise
wall ratios. Only ratios from one run mean anything on a shared machine.

    bench/jobs_scaling.py build/release/cli/tarnwick-convert [PHOTO_FOLDER] [RUNS]
"""
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def run(cmd):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    subprocess.run(cmd, check=True)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu


def main():
    program = os.path.abspath(sys.argv[1])
    source = sys.argv[2] if len(sys.argv) > 2 else "/usr/share/backgrounds/mate/nature"
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    photos = sorted(f for f in os.listdir(source) if f.lower().endswith(".jpg"))
    if not photos:
        sys.exit(f"no JPEG photos in {source}")
    with tempfile.TemporaryDirectory() as scratch:
        for i in range(40):
            shutil.copy(os.path.join(source, photos[i % len(photos)]),
                        os.path.join(scratch, f"photo{i:02d}.jpg"))
        commands = {j: [program, "-q", "--to", "gif", "-j", str(j), scratch] for j in (1, 2)}
        run(commands[1])  # warm the page cache
        results = {1: [], 2: []}
        for _ in range(runs):
            for j in (2, 1):
                results[j].append(run(commands[j]))
    for j in (1, 2):
        walls = [w for w, _ in results[j]]
        cpus = [c for _, c in results[j]]
        print(f"-j {j}: wall {statistics.median(walls):.3f} s, cpu {statistics.median(cpus):.3f} s")
    ratios = [b[0] / a[0] for a, b in zip(results[2], results[1])]
    print(f"speed-up of -j 2 over -j 1 (median of pairs): {statistics.median(ratios):.2f}x")


if __name__ == "__main__":
    main()
