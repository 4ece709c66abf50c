#!/usr/bin/env python3
"""Compares two fennrick binaries on a game of many one-byte files: generate, verify and list of
the generated catalogue, each run --repeat times per binary with the two builds taking turns, so
that drift of a shared machine falls on both alike. Prints the median wall time, the highest peak
resident memory (GNU time) and the ratio of the new build to the reference, against the targets.
Called by bench/compare_many_files, which builds both binaries first. Exit status 1 when a run
failed, 2 when a target was missed.
"""

import argparse
import os
import statistics
import subprocess
import sys

# The benchmark game's configuration, the product of the test certificate and the timed run
# (GNU time for the peak) are those of bench/run.
from measure import CONFIG_TEXT, PRODUCT_ID, timed_run

# Largest ratio new / reference for each step's time; memory must not rise in any step.
TIME_TARGETS = {"generate": 1.05, "verify": 1.05, "list": 1.10}


def make_game(root, files, folders):
    """`files` files of one byte each, spread evenly over `folders` folders. Made once and kept
    while its marker says it is whole."""
    marker = os.path.join(root, ".complete-%d-%d" % (files, folders))
    game = os.path.join(root, "game")
    if os.path.exists(marker):
        return game
    subprocess.run(["rm", "-rf", root], check=True)
    for i in range(files):
        folder = os.path.join(game, "folder_%03d" % (i % folders))
        if i < folders:
            os.makedirs(folder)
        with open(os.path.join(folder, "file_%06d.dat" % i), "wb") as out:
            out.write(bytes([i % 256]))
    with open(os.path.join(root, "game.cfg"), "w") as out:
        out.write(CONFIG_TEXT)
    open(marker, "w").close()
    return game


def steps(binary, root, game, key, cert):
    """The three command lines of one binary, in the order they must run."""
    catalogue = os.path.join(game, "Ondrafel", "Certificates", "base.bin")
    return [
        ("generate", [binary, "-productid", PRODUCT_ID, "-inkey", key, "-incert", cert,
                      "-target_game_dir", game, os.path.join(root, "game.cfg")]),
        ("verify", [binary, "-productid", PRODUCT_ID, "verify", game]),
        ("list", [binary, "list", catalogue]),
    ]


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--new", required=True, help="the fennrick binary under test")
    parser.add_argument("--reference", required=True, help="the fennrick binary to compare with")
    parser.add_argument("--reference-name", default="reference")
    parser.add_argument("--data", required=True, help="folder for the game (kept between runs)")
    parser.add_argument("--key", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--files", type=int, default=100000)
    parser.add_argument("--folders", type=int, default=100)
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()

    root = os.path.abspath(args.data)
    print("Making the game: %d one-byte files in %d folders under %s" %
          (args.files, args.folders, root), flush=True)
    game = make_game(root, args.files, args.folders)
    key = os.path.abspath(args.key)
    cert = os.path.abspath(args.cert)

    builds = [("new", os.path.abspath(args.new)), ("reference", os.path.abspath(args.reference))]
    results = {(build, step): [] for build, _ in builds for step in TIME_TARGETS}
    failed = False
    # One warm-up round fills the page cache and the inode cache for both builds.
    for round_index in range(args.repeat + 1):
        for build, binary in builds:
            for step, command in steps(binary, root, game, key, cert):
                seconds, rss, status, _ = timed_run(command)
                if status != 0:
                    print("%s %s exited %d: %s" % (build, step, status, " ".join(command)),
                          file=sys.stderr)
                    failed = True
                if round_index > 0:
                    results[(build, step)].append((seconds, rss))
        print("round %d of %d done" % (round_index, args.repeat), flush=True)

    print()
    print("%d one-byte files in %d folders; median of %d runs, builds taking turns" %
          (args.files, args.folders, args.repeat))
    print("%-9s %10s %10s %7s %6s   %10s %10s %6s   %s" %
          ("step", "new s", args.reference_name + " s", "ratio", "target", "new MiB",
           "ref MiB", "ratio", "met"))
    missed = False
    for step, target in TIME_TARGETS.items():
        new_runs = results[("new", step)]
        ref_runs = results[("reference", step)]
        new_time = statistics.median(s for s, _ in new_runs)
        ref_time = statistics.median(s for s, _ in ref_runs)
        new_rss = max(r for _, r in new_runs) / 1024.0
        ref_rss = max(r for _, r in ref_runs) / 1024.0
        time_ratio = new_time / ref_time
        rss_ratio = new_rss / ref_rss
        met = time_ratio <= target and new_rss <= ref_rss
        missed = missed or not met
        print("%-9s %10.3f %10.3f %6.2fx %5.2fx   %10.1f %10.1f %5.2fx   %s" %
              (step, new_time, ref_time, time_ratio, target, new_rss, ref_rss, rss_ratio,
               "yes" if met else "NO"))
    print()
    print("Targets: time ratio at or below the target, peak memory at or below the reference's.")
    if failed:
        return 1
    return 2 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
