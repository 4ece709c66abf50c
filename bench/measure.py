#!/usr/bin/env python3
"""Makes the benchmark data, runs fennrick and its yardsticks over it with a warm page cache,
and prints the table of results against the targets. Called by bench/run, which builds first.

Every timed command runs --repeat times (default 5) with the data in the page cache, and the
median counts. The library's in-memory SHA-256 rate is measured again right before every run,
because the speed of a shared or virtual machine drifts; each run is compared with the rate
measured next to it. Peak memory is the resident peak of the process (GNU time), the highest
of its runs.
"""

import argparse
import json
import os
import random
import statistics
import struct
import subprocess
import sys
import tempfile
import time

PRODUCT_ID = "FennrickTestGame"
REPEAT = [5]  # runs per timed command, set from --repeat
MIB = 1024 * 1024
CATALOGUE_HEADER_SIZE = 1052

CONFIG_TEXT = """# Benchmark game: every file but the tool's own outputs, no size limit.
config_info
{
    version = 2;
}

search_options
{
    exclude_paths = [ "Ondrafel" ];
    exclude_size_threshold = 0;
}

runtime_configuration
{
    max_active_game_instances = 1;
    crash_reporter_name = "BenchReporter";
    anti_tamper_solution_name = "Generic";
}
"""


# ---------------------------------------------------------------------------------------------
# Data sets. Each is made once into its own folder and reused while its marker says it is whole.

def write_random_file(path, size, rng):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        left = size
        while left > 0:
            piece = min(left, 4 * MIB)
            out.write(rng.randbytes(piece))
            left -= piece


def make_large_game(root, large_bytes, small_files):
    """One large file and `small_files` files of 1 MiB each (a few hundred, in 8 folders)."""
    rng = random.Random(1)
    write_random_file(os.path.join(root, "content", "world.pak"), large_bytes, rng)
    for i in range(small_files):
        write_random_file(os.path.join(root, "chunks", "c%d" % (i % 8), "part_%04d.bin" % i), MIB,
                          rng)


def make_small_game(root, files, folders):
    """`files` files of 0 to 8 KiB spread over `folders` folders."""
    rng = random.Random(2)
    for i in range(files):
        folder = os.path.join(root, "folder_%03d" % (i % folders))
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "file_%05d.dat" % i), "wb") as out:
            out.write(rng.randbytes(rng.randint(0, 8 * 1024)))


def ensure_data_set(data_dir, name, maker):
    root = os.path.join(data_dir, name)
    game = os.path.join(root, "game")
    marker = os.path.join(root, "complete")
    if not os.path.exists(marker):
        subprocess.run(["rm", "-rf", root], check=True)
        os.makedirs(game)
        print("making data set %s ..." % name, flush=True)
        maker(game)
        open(marker, "w").close()
    with open(os.path.join(root, "fennrick.cfg"), "w") as out:
        out.write(CONFIG_TEXT)
    return root, game


def game_files(game):
    """The files a generate run selects: everything but the output folder, sorted."""
    files = []
    for folder, dirs, names in os.walk(game):
        dirs[:] = [d for d in dirs if d != "Ondrafel"]
        files.extend(os.path.join(folder, n) for n in names)
    files.sort()
    return files


# ---------------------------------------------------------------------------------------------
# Running and timing.

def timed_run(args, cwd=None, stdin_bytes=None, log_path=None):
    """Runs `args` once: (seconds, peak resident KiB, exit status, stderr bytes).

    The peak comes from GNU time, which forks the command from its own small process: a child
    forked straight from this script would report the script's own resident peak as a floor.
    """
    handle, report = tempfile.mkstemp(prefix="fennrick-bench-time-")
    os.close(handle)
    out = open(log_path or os.devnull, "wb")
    start = time.perf_counter()
    process = subprocess.Popen(["/usr/bin/time", "-q", "-f", "%M", "-o", report] + args, cwd=cwd,
                               stdin=subprocess.PIPE if stdin_bytes else None, stdout=out,
                               stderr=subprocess.PIPE)
    if stdin_bytes:
        process.stdin.write(stdin_bytes)
        process.stdin.close()
    err = process.stderr.read()
    status = process.wait()
    seconds = time.perf_counter() - start
    out.close()
    with open(report) as f:
        rss = int(f.read().split()[-1])
    os.remove(report)
    return seconds, rss, status, err


def repeated(repeat, args, yardstick=None, **kwargs):
    """Runs the command `repeat` times; fails on any non-zero exit or any output on standard
    error. Gives the median time, the highest peak memory and, with `yardstick` (called right
    before every run, a rate in bytes per second), every run's yardstick rate beside its time:
    the speed of this machine drifts from one second to the next, so each run is compared with
    the rate measured next to it and the median of those comparisons counts."""
    runs = []
    for _ in range(repeat):
        mark = yardstick() if yardstick else None
        seconds, rss, status, err = timed_run(args, **kwargs)
        if status != 0 or err:
            return {"ok": False, "status": status, "stderr": err.decode(errors="replace")}
        runs.append({"seconds": seconds, "rss_kib": rss, "yardstick": mark})
    return {"ok": True, "seconds": statistics.median(r["seconds"] for r in runs),
            "rss_kib": max(r["rss_kib"] for r in runs), "runs": runs}


def vs_yardstick(result, total_bytes):
    """Median over the runs of: run time / time of the in-memory SHA-256 over the same bytes at
    the rate measured right before that run."""
    return statistics.median(r["seconds"] * r["yardstick"] / total_bytes for r in result["runs"])


def warm(files):
    for path in files:
        with open(path, "rb") as f:
            while f.read(4 * MIB):
                pass


def sha256sum_run(repeat, files, yardstick):
    listing = b"\0".join(f.encode() for f in files) + b"\0"
    return repeated(repeat, ["xargs", "-0", "sha256sum", "-b"], yardstick, stdin_bytes=listing)


def body_length(catalogue_path):
    with open(catalogue_path, "rb") as f:
        header = f.read(CATALOGUE_HEADER_SIZE)
    return struct.unpack_from("<I", header, 1044)[0]


def run_benchmarks(binary, pattern, extra=()):
    """Google Benchmark results of `binary` whose names match `pattern`, by name."""
    out = subprocess.run([binary, "--benchmark_filter=" + pattern, "--benchmark_format=json"] +
                         list(extra), check=True, capture_output=True)
    return {b["name"]: b for b in json.loads(out.stdout)["benchmarks"]}


def sha256_rate(binary):
    """The library's in-memory SHA-256 rate in bytes per second: the better of two short runs,
    so that a moment of load elsewhere on the machine does not flatter the tool's ratio."""
    runs = run_benchmarks(binary, "BM_Sha256Chunk",
                          ["--benchmark_repetitions=2", "--benchmark_min_time=0.3"])
    return max(b["bytes_per_second"] for b in runs.values() if b.get("run_type") == "iteration")


# ---------------------------------------------------------------------------------------------
# One data set through generate, verify and sha256sum.

def measure_game(args, name, root, game):
    """Times sha256sum, generate and verify over one data set. Before each run the library's
    in-memory SHA-256 rate is measured again, and each run is compared with the rate measured
    next to it: the machine's speed drifts while other work runs on it."""
    files = game_files(game)
    total = sum(os.path.getsize(f) for f in files)
    warm(files)
    yardstick = lambda: sha256_rate(args.benchmarks)
    generate = [args.fennrick, "-productid", PRODUCT_ID, "-inkey", args.key, "-incert", args.cert,
                "-target_game_dir", game, os.path.join(root, "fennrick.cfg")]
    verify = [args.fennrick, "-productid", PRODUCT_ID, "verify", game]
    result = {"name": name, "files": len(files), "bytes": total}
    result["sha256sum"] = sha256sum_run(args.repeat, files, yardstick)
    # A catalogue left by an earlier run must not stand in for one that this run failed to make.
    subprocess.run(["rm", "-rf", os.path.join(game, "Ondrafel")], check=True)
    result["generate"] = repeated(args.repeat, generate, yardstick,
                                  log_path=os.path.join(root, "generate.log"))
    catalogue = os.path.join(game, "Ondrafel", "Certificates", "base.bin")
    if os.path.exists(catalogue):
        result["body_bytes"] = body_length(catalogue)
        result["verify"] = repeated(args.repeat, verify, yardstick,
                                    log_path=os.path.join(root, "verify.log"))
    else:
        result["verify"] = {"ok": False, "status": None, "stderr": "no catalogue to verify"}
    return result


def measure_list(args, entries):
    """The list action over an unsigned catalogue of `entries` synthetic entries: the reader's
    whole path (file read, header checks, LZW, records to entries) plus printing every name."""
    path = os.path.join(args.data, "list", "catalogue-%d.bin" % entries)
    if not os.path.exists(path):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        subprocess.run([args.catalogue_maker, str(entries), path], check=True)
    run = repeated(args.repeat, [args.fennrick, "list", path],
                   log_path=os.path.join(args.data, "list", "list.log"))
    return {"entries": entries, "body_bytes": body_length(path), "run": run}


# ---------------------------------------------------------------------------------------------
# The table.

def fmt_ratio(value, target):
    if value is None:
        return "-"
    mark = "ok" if target is None or value <= target else "MISSED"
    return "%.2fx %s" % (value, mark if target is not None else "")


def memory_cell(run, body):
    if not run.get("ok"):
        return "-"
    mib = run["rss_kib"] / 1024.0
    limit = 32 + 2 * body / MIB
    return "%.1f MiB (<%.0f %s)" % (mib, limit, "ok" if mib < limit else "MISSED")


def print_table(games, lists, lzw, reads):
    print()
    rates = [r["yardstick"] for g in games for a in ("sha256sum", "generate", "verify")
             if g[a].get("ok") for r in g[a]["runs"]]
    print("In-memory SHA-256 (mbedtls_sha256_ret, 4 MiB buffers), measured before every run:")
    # No rate at all when only the list and in-process benchmarks ran (--sets none).
    print("%.0f to %.0f MB/s." % (min(rates) / 1e6, max(rates) / 1e6) if rates else "-")
    print("vs SHA-256: run time / time of the in-memory SHA-256 over the same bytes at the rate")
    print("measured right before that run, median of %d runs. Seconds: the median run. vs" %
          REPEAT[0])
    print("sha256sum: median time / median time of sha256sum over the same files. Page cache")
    print("warm; peak memory is the highest of the runs.")
    print()
    header = ("%-34s %-9s %9s %9s %12s %15s %15s  %s" %
              ("data set", "action", "seconds", "MB/s", "files/s", "vs SHA-256", "vs sha256sum",
               "peak memory"))
    print(header)
    print("-" * len(header))
    for g in games:
        large = g["name"].startswith("large")
        s = g["sha256sum"]
        if s.get("ok"):
            print("%-34s %-9s %9.2f %9.0f %12.0f %15s %15s  %s" %
                  (g["label"], "sha256sum", s["seconds"], g["bytes"] / s["seconds"] / 1e6,
                   g["files"] / s["seconds"], fmt_ratio(vs_yardstick(s, g["bytes"]), None), "1.00x",
                   "%.1f MiB" % (s["rss_kib"] / 1024.0)))
        for action in ("generate", "verify"):
            r = g[action]
            if not r.get("ok"):
                why = r.get("stderr") or ""
                print("%-34s %-9s   FAILED (exit %s) %s" % (g["label"], action, r.get("status"),
                                                          why.strip()[:80]))
                continue
            vs_sha = vs_yardstick(r, g["bytes"])
            vs_sum = r["seconds"] / s["seconds"] if s.get("ok") else None
            print("%-34s %-9s %9.2f %9.0f %12.0f %15s %15s  %s" %
                  (g["label"], action, r["seconds"], g["bytes"] / r["seconds"] / 1e6,
                   g["files"] / r["seconds"],
                   fmt_ratio(vs_sha, 1.1 if large else None),
                   fmt_ratio(vs_sum, None if large else 2.0),
                   memory_cell(r, g.get("body_bytes", 0))))
    print()
    print("Targets: large sets within 1.1x of the in-memory SHA-256 time for the same bytes; small")
    print("files within 2x of sha256sum; peak memory under 32 MiB + 2 x catalogue body.")
    print()
    print("Scaling (time per unit, larger set / smaller set; 1.00 is linear):")
    for action in ("generate", "verify"):
        for small, big, unit in (("large-quarter", "large", "byte"), ("small-quarter", "small",
                                                                        "file")):
            a = next((g for g in games if g["name"] == small), None)
            b = next((g for g in games if g["name"] == big), None)
            if not a or not b or not a[action].get("ok") or not b[action].get("ok"):
                print("  %-8s per %-4s  -" % (action, unit))
                continue
            per = "bytes" if unit == "byte" else "files"
            ratio = (b[action]["seconds"] / b[per]) / (a[action]["seconds"] / a[per])
            print("  %-8s per %-4s  %.2f" % (action, unit, ratio))
    print()
    print("LZW on a catalogue body of real records (sizes 12.5, 25 and 50 MB):")
    for kind in ("Compress", "Decompress"):
        rates = []
        for arg in (12500000, 25000000, 50000000):
            b = lzw.get("BM_Lzw%s/%d" % (kind, arg))
            rates.append("%.0f" % (b["bytes_per_second"] / 1e6) if b else "-")
        print("  %-10s %s MB/s" % (kind.lower(), " / ".join(rates)))
    print()
    print("fennrick list of an unsigned catalogue (read, LZW, entries, one line per name):")
    for item in lists:
        r = item["run"]
        if not r.get("ok"):
            print("  %6d entries  FAILED (exit %s)" % (item["entries"], r.get("status")))
            continue
        print("  %6d entries  %7.1f ms  (%.2f us per entry)  body %.1f MB  peak memory %s" %
              (item["entries"], r["seconds"] * 1000, r["seconds"] * 1e6 / item["entries"],
               item["body_bytes"] / 1e6, memory_cell(r, item["body_bytes"])))
    print()
    print("Catalogue read in process (GetUnverifiedCatalogueFileList, Google Benchmark):")
    for count in (25000, 50000, 100000):
        b = reads.get("BM_CatalogueRead/%d" % count)
        if b:
            print("  %6d entries  %7.1f ms  (%.2f us per entry)" %
                  (count, b["real_time"], b["real_time"] * 1000.0 / count))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--fennrick", required=True)
    parser.add_argument("--benchmarks", required=True)
    parser.add_argument("--catalogue-maker", required=True)
    parser.add_argument("--data", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--sets", default="large,large-quarter,small,small-quarter",
                        help="comma-separated data sets to run (default: all)")
    args = parser.parse_args()
    for name in ("fennrick", "benchmarks", "catalogue_maker", "data", "key", "cert"):
        setattr(args, name, os.path.abspath(getattr(args, name)))
    os.makedirs(args.data, exist_ok=True)

    sets = [
        ("large", "1 GiB: 1 x 768 MiB + 256 x 1 MiB",
         lambda g: make_large_game(g, 768 * MIB, 256)),
        ("large-quarter", "256 MiB: 192 + 64 x 1 MiB",
         lambda g: make_large_game(g, 192 * MIB, 64)),
        ("small", "20,000 x 0-8 KiB, 200 dirs", lambda g: make_small_game(g, 20000, 200)),
        ("small-quarter", "5,000 x 0-8 KiB, 50 dirs", lambda g: make_small_game(g, 5000, 50)),
    ]
    REPEAT[0] = args.repeat
    games = []
    wanted = args.sets.split(",")
    for name, label, maker in sets:
        if name not in wanted:
            continue
        root, game = ensure_data_set(args.data, name, maker)
        print("measuring %s ..." % name, flush=True)
        result = measure_game(args, name, root, game)
        result["label"] = label
        games.append(result)

    lists = [measure_list(args, n) for n in (25000, 100000)]
    lzw = run_benchmarks(args.benchmarks, "BM_Lzw")
    reads = run_benchmarks(args.benchmarks, "BM_CatalogueRead")
    with open(os.path.join(args.data, "results.json"), "w") as out:
        json.dump({"games": games, "lists": lists}, out, indent=1)
    print_table(games, lists, lzw, reads)
    ok = all(g[a].get("ok") for g in games for a in ("generate", "verify"))
    ok = ok and all(item["run"].get("ok") for item in lists)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
