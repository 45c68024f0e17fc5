"""The download benchmark (run it through bench/download, which builds and
sets up Wine). Fetches a 256 MiB setup.zip from a local nginx with the
installer's worker (download-bench.exe), with curl and with a plain WinINet
program making the worker's ranged requests (wininet-ranged.exe), in turn,
once through a 20 MiB/s link (a fast user line, link.py) and once straight
from nginx; then with the worker alone through the same link broken 8 times
along the way (each time the worker resumes), and prints the figures, the
summary lines last."""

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
SMALL_FILES = {
    "Maindb.db": "2014BRELT_install/BRELT_XP1/Data/Maindb.db",
    "TestFlash.zip": "2014BRELT_install/BRELT_XP1/TestFlash/TestFlash.zip",
    "uninstall.exe": "2014BRELT_install/uninstall/uninstall.exe",
}
RATE = 20 * 1024 * 1024
ROUNDS = {"limited": 2, "unlimited": 5}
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
    target = os.path.join(scratch, "wininet-setup.zip")
    result = subprocess.run(["wine", peer_exe, f"{url}//{SETUP_PATH}", windows_path(target)],
                            capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"wininet-ranged failed: {result.stdout}{result.stderr}")
    if not same_file(target, reference):
        sys.exit("wininet-ranged: setup.zip differs from the source")
    os.remove(target)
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


def main(bench_exe, peer_exe):
    scratch = tempfile.mkdtemp(prefix="aldenfor-bench-")
    root = os.path.join(scratch, "packages")
    reference = os.path.join(root, SETUP_PATH)
    write_random(reference, FILE_SIZE)
    for path in SMALL_FILES.values():
        write_random(os.path.join(root, path), 1)
    nginx = Nginx(root, os.path.join(scratch, "nginx")).start()
    link = Link(nginx.ports[0], RATE)
    urls = {"limited": link.url(), "unlimited": nginx.url()}
    ratios = {}
    peer_ratios = {}
    peak = 0
    interrupted_link = Link(nginx.ports[0], RATE, cut_every=FILE_SIZE // (INTERRUPTIONS + 1) + 1)
    try:
        for name, url in urls.items():
            ours, theirs, peer = [], [], []
            for _ in range(ROUNDS[name]):
                seconds, working_set = run_worker(bench_exe, url, scratch, reference)
                ours.append(seconds)
                peak = max(peak, working_set)
                theirs.append(run_curl(url, scratch))
                peer.append(run_wininet_ranged(peer_exe, url, scratch, reference))
            ratios[name] = statistics.median(ours) / statistics.median(theirs)
            peer_ratios[name] = statistics.median(ours) / statistics.median(peer)
            if name == "limited":
                uninterrupted = statistics.median(ours)
            print(f"{name}: worker {' '.join(f'{s:.2f}' for s in ours)} s, "
                  f"curl {' '.join(f'{s:.2f}' for s in theirs)} s, "
                  f"wininet-ranged {' '.join(f'{s:.2f}' for s in peer)} s "
                  f"(worker / wininet-ranged {peer_ratios[name]:.3f})")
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
    main(sys.argv[1], sys.argv[2])
