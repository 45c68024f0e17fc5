"""The download benchmark (run it through bench/download, which builds and
sets up Wine). Fetches a 256 MiB setup.zip from a local nginx with the
installer's worker (download-bench.exe), with curl and with a plain WinINet
program making the worker's requests (wininet-ranged.exe: for setup.zip and
the edition's other files, a byte each, a HEAD and the ranged GETs), in turn,
once through a 20 MiB/s link (a fast user line, link.py) and once straight
from nginx; then with the worker alone through the same link broken 8 times
along the way (each time the worker resumes), and prints the figures, the
summary lines last.

The machine is shared, so its load drifts while the benchmark runs: each
round runs every program once, in an order that turns from round to round,
and a ratio between two programs is the median of their ratios within a
round (printed too: the ratio of their medians, and of their best times,
which the load touches least). An earlier build's
download-bench.exe, given as a third argument, races in the same rounds as
"baseline", so that a change is measured side by side with what it changes."""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "servers"))
from nginx import Nginx  # noqa: E402
from link import Link  # noqa: E402

FILE_SIZE = 256 * 1024 * 1024
SETUP_PATH = "2014BRELT_install/Ortil/setup.zip"
# The worker's other files, in the order it fetches them (a byte each).
SMALL_FILES = {
    "Maindb.db": "2014BRELT_install/BRELT_XP1/Data/Maindb.db",
    "uninstall.exe": "2014BRELT_install/uninstall/uninstall.exe",
    "TestFlash.zip": "2014BRELT_install/BRELT_XP1/TestFlash/TestFlash.zip",
}
RATE = 20 * 1024 * 1024
ROUNDS = {"limited": 2, "unlimited": 15}
INTERRUPTIONS = 8
INTERRUPTED_ROUNDS = 2


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def write_random(path, size):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        block = 16 * 1024 * 1024
        for offset in range(0, size, block):
            out.write(os.urandom(min(block, size - offset)))


def run_worker(bench_exe, url, scratch, reference):
    temp = tempfile.mkdtemp(dir=scratch)
    result = subprocess.run(["wine", bench_exe, url, windows_path(temp)], capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"download-bench failed: {result.stdout}{result.stderr}")
    figures = dict(line.split() for line in result.stdout.splitlines() if line.strip())
    if not same_file(os.path.join(temp, "setup.zip"), reference):
        sys.exit("download-bench: setup.zip differs from the source")
    shutil.rmtree(temp)
    return float(figures["seconds"]), int(figures["peak_ws_above_idle_bytes"])


def run_wininet_ranged(peer_exe, url, scratch, reference):
    target = tempfile.mkdtemp(dir=scratch)
    urls = [f"{url}//{path}" for path in [SETUP_PATH, *SMALL_FILES.values()]]
    result = subprocess.run(["wine", peer_exe, windows_path(target), *urls], capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"wininet-ranged failed: {result.stdout}{result.stderr}")
    if not same_file(os.path.join(target, "setup.zip"), reference):
        sys.exit("wininet-ranged: setup.zip differs from the source")
    shutil.rmtree(target)
    return float(result.stdout.split()[1])


def run_curl(url, scratch):
    target = os.path.join(scratch, "curl-setup.zip")
    result = subprocess.run(["curl", "-s", "-f", "-o", target, "-w", "%{time_total}", f"{url}//{SETUP_PATH}"],
                            capture_output=True, text=True, check=True)
    os.remove(target)
    return float(result.stdout)


def same_file(a, b):
    if os.path.getsize(a) != os.path.getsize(b):
        return False
    with open(a, "rb") as x, open(b, "rb") as y:
        while True:
            block = x.read(1 << 20)
            if block != y.read(1 << 20):
                return False
            if not block:
                return True


def paired_ratio(ours, theirs):
    return statistics.median(a / b for a, b in zip(ours, theirs))


def race(url, rounds, contestants):
    """Each contestant once per round, the order turning from round to round;
    returns each one's times."""
    times = {name: [] for name in contestants}
    names = list(contestants)
    for number in range(rounds):
        turn = number % len(names)
        for name in names[turn:] + names[:turn]:
            times[name].append(contestants[name](url))
    return times


def main(bench_exe, peer_exe, baseline_exe=None):
    # In memory where there is room: the disk is shared, and others' writes
    # made the times jump by seconds.
    scratch = tempfile.mkdtemp(prefix="aldenfor-bench-", dir="/dev/shm" if os.path.isdir("/dev/shm") else None)
    root = os.path.join(scratch, "packages")
    reference = os.path.join(root, SETUP_PATH)
    write_random(reference, FILE_SIZE)
    for path in SMALL_FILES.values():
        write_random(os.path.join(root, path), 1)
    nginx = Nginx(root, os.path.join(scratch, "nginx")).start()
    link = Link(nginx.ports[0], RATE)
    urls = {"limited": link.url(), "unlimited": nginx.url()}
    peak = 0

    def worker(exe):
        def run(url):
            nonlocal peak
            seconds, working_set = run_worker(exe, url, scratch, reference)
            peak = max(peak, working_set)
            return seconds
        return run

    contestants = {
        "worker": worker(bench_exe),
        "curl": lambda url: run_curl(url, scratch),
        "wininet-ranged": lambda url: run_wininet_ranged(peer_exe, url, scratch, reference),
    }
    if baseline_exe:
        contestants["baseline"] = worker(baseline_exe)
    ratios = {}
    peer_ratios = {}
    interrupted_link = Link(nginx.ports[0], RATE, cut_every=FILE_SIZE // (INTERRUPTIONS + 1) + 1)
    try:
        for name, url in urls.items():
            times = race(url, ROUNDS[name], contestants)
            ours = times["worker"]
            ratios[name] = paired_ratio(ours, times["curl"])
            peer_ratios[name] = paired_ratio(ours, times["wininet-ranged"])
            if name == "limited":
                uninterrupted = statistics.median(ours)
            print(f"{name}:")
            for contestant, seconds in times.items():
                print(f"  {contestant:15} {' '.join(f'{s:.3f}' for s in seconds)} s, "
                      f"median {statistics.median(seconds):.3f}, best {min(seconds):.3f}")
            for contestant in [c for c in ("worker", "baseline") if c in times]:
                print(f"  {contestant} / wininet-ranged: "
                      f"{paired_ratio(times[contestant], times['wininet-ranged']):.3f} paired, "
                      f"{statistics.median(times[contestant]) / statistics.median(times['wininet-ranged']):.3f} of medians, "
                      f"{min(times[contestant]) / min(times['wininet-ranged']):.3f} of bests; "
                      f"/ curl: {paired_ratio(times[contestant], times['curl']):.3f} paired")
        interrupted = []
        for _ in range(INTERRUPTED_ROUNDS):
            cuts_before = interrupted_link.cutter.cuts
            seconds, working_set = run_worker(bench_exe, interrupted_link.url(), scratch, reference)
            if interrupted_link.cutter.cuts - cuts_before < INTERRUPTIONS:
                sys.exit("the link broke fewer times than it should")
            interrupted.append(seconds)
            peak = max(peak, working_set)
        resume_overhead = statistics.median(interrupted) / uninterrupted
        print(f"interrupted {INTERRUPTIONS} times: worker {' '.join(f'{s:.2f}' for s in interrupted)} s")
    finally:
        link.close()
        interrupted_link.close()
        nginx.stop()
        shutil.rmtree(scratch, ignore_errors=True)
    print(f"download_ratio_vs_curl_at_20MBps: {ratios['limited']:.3f}")
    print(f"download_ratio_vs_curl_unlimited: {ratios['unlimited']:.3f}")
    print(f"download_ratio_vs_wininet_ranged: {peer_ratios['unlimited']:.3f}")
    print(f"download_peak_ws_mib: {peak / (1024 * 1024):.1f}")
    print(f"download_resume_overhead: {resume_overhead:.3f}")


if __name__ == "__main__":
    main(*sys.argv[1:4])
