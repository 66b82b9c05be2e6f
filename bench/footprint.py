#!/usr/bin/env python3
"""The updater's footprint, as docs/QUALITY.md reports it.

  bench/footprint.py BUILD                 # everything: two paced updates (about 3 minutes) and the start-up runs
  bench/footprint.py BUILD update-cli      # zorvbsl-cli during a paced 9600-baud update
  bench/footprint.py BUILD update-window   # the window, offscreen, during the same update
  bench/footprint.py BUILD latency         # the window's thread during that update: its own CPU
                                           # time, and how long a call posted to it waits
  bench/footprint.py BUILD startup         # the window shown with its port list filled; zorvbsl-cli --list-ports

The window runs on the offscreen platform unless QT_QPA_PLATFORM names another
(xvfb-run -a env QT_QPA_PLATFORM=xcb bench/footprint.py BUILD update-window).

BUILD is a build made with -DZORV_BENCH=ON (zorvsim, zorvbsl-cli and
bench/window_footprint in it). CPU time and peak resident memory are the
kernel's own accounting of the finished process (wait4), over the process's
whole life; the simulator runs in a process of its own and is not counted.
Exit status 1 when an update did not leave the simulated sensor with the
image and a good self-check.
"""
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

STARTUP_RUNS = 9
PORT_WAIT_S = 10
CLI_GOAL_PERCENT = 1.0
WINDOW_GOAL_PERCENT = 2.0
WINDOW_GOAL_RSS_MB = 60.0
STARTUP_GOAL_MS = 300.0


def measured(cmd, env=None, out=None):
    """Runs cmd to its end; returns (exit status, wall s, cpu s, peak RSS MB)."""
    start = time.monotonic()
    child = subprocess.Popen(cmd, env=env, stdout=out or subprocess.DEVNULL, stderr=subprocess.STDOUT)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.monotonic() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    return child.returncode, wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024.0


class Simulator:
    """zorvsim with a carried-image sensor on a pseudo-terminal of its own."""

    def __init__(self, build, work, paced):
        self.port = os.path.join(work, "port")
        self.log = open(os.path.join(work, "zorvsim.txt"), "w")
        cmd = [os.path.join(build, "sim", "zorvsim"), "--link", self.port, "--carried", "--address", "3",
               "--serial", "SN-4471", "--check"]
        if paced:
            cmd.append("--pace")
        self.proc = subprocess.Popen(cmd, stdout=self.log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + PORT_WAIT_S
        while not os.path.exists(self.port):
            if time.monotonic() > deadline or self.proc.poll() is not None:
                raise SystemExit("footprint.py: zorvsim did not start; see " + self.log.name)
            time.sleep(0.05)

    def stop(self):
        """Ends the simulator; True when the sensor holds the image with a good self-check."""
        self.proc.send_signal(signal.SIGTERM)
        status = self.proc.wait()
        self.log.close()
        return status == 0


def update(build, what):
    work = tempfile.mkdtemp(prefix="zorv-footprint.")
    sim = Simulator(build, work, paced=True)
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config"), XDG_DATA_HOME=os.path.join(work, "data"))
    out = open(os.path.join(work, "output.txt"), "w")
    if what == "cli":
        cmd = [os.path.join(build, "src", "cli", "zorvbsl-cli"), "--yes", "--json", "--data-folder",
               os.path.join(work, "data"), sim.port]
    else:
        # offscreen unless the caller names a platform (xcb under a virtual X server, say)
        env.setdefault("QT_QPA_PLATFORM", "offscreen")
        cmd = [os.path.join(build, "bench", "window_footprint"), "latency" if what == "latency" else "update",
               sim.port]
    status, wall, cpu, rss = measured(cmd, env, out)
    out.close()
    good = sim.stop() and status == 0
    inside = ""
    if what in ("window", "latency"):
        key = "window_thread_cpu_s=" if what == "latency" else "run_s="
        with open(out.name) as f:
            lines = [l for l in f if l.startswith(key)]
        inside = lines[-1].strip() if lines else "(no figures)"
    if good:
        shutil.rmtree(work)
    return good, wall, cpu, rss, inside, work


def startup(build):
    work = tempfile.mkdtemp(prefix="zorv-startup.")
    sim = Simulator(build, work, paced=False)
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config"),
               XDG_DATA_HOME=os.path.join(work, "data"))
    env.setdefault("QT_QPA_PLATFORM", "offscreen")
    shown, walls, ports = [], [], 0
    tool = os.path.join(build, "bench", "window_footprint")
    for _ in range(STARTUP_RUNS):
        env["ZORV_BENCH_T0_NS"] = str(time.clock_gettime_ns(time.CLOCK_MONOTONIC))
        start = time.monotonic()
        res = subprocess.run([tool, "startup", sim.port], env=env, capture_output=True, text=True)
        walls.append((time.monotonic() - start) * 1000)
        if res.returncode != 0:
            raise SystemExit("footprint.py: window_footprint startup failed: " + res.stdout + res.stderr)
        fields = dict(f.split("=") for f in res.stdout.split())
        shown.append(float(fields["shown_ms"]))
        ports = int(fields["ports"])
    cli = os.path.join(build, "src", "cli", "zorvbsl-cli")
    lists = []
    for _ in range(STARTUP_RUNS):
        start = time.monotonic()
        subprocess.run([cli, "--list-ports"], capture_output=True, check=True)
        lists.append((time.monotonic() - start) * 1000)
    sim.stop()
    shutil.rmtree(work)
    return shown, walls, ports, lists


def span(values):
    return f"{statistics.median(values):.0f} ms (min {min(values):.0f}, max {max(values):.0f})"


def main():
    if len(sys.argv) < 2 or len(sys.argv) > 3:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    which = sys.argv[2] if len(sys.argv) == 3 else "all"
    if which not in ("all", "update-cli", "update-window", "startup", "latency"):
        sys.exit(__doc__)
    print(f"{os.cpu_count()} cores, load average at start {os.getloadavg()[0]:.2f}")
    ok = True
    rows = []
    for what in ("cli", "window"):
        if which not in ("all", "update-" + what):
            continue
        good, wall, cpu, rss, inside, work = update(build, what)
        ok = ok and good
        goal = CLI_GOAL_PERCENT if what == "cli" else WINDOW_GOAL_PERCENT
        platform = os.environ.get("QT_QPA_PLATFORM", "offscreen")
        name = "zorvbsl-cli" if what == "cli" else f"zorvbsl (window, {platform})"
        rows.append(f"| {name} | {wall:.1f} | {cpu:.2f} | {100 * cpu / wall:.2f} % (goal < {goal:g} %) | "
                    f"{rss:.1f} | {'yes' if good else 'NO, see ' + work} |")
        if inside.startswith("run_s="):
            f = dict(kv.split("=") for kv in inside.split())
            rows.append(f"| the same window, from Start to the run's end (its own getrusage) | {float(f['run_s']):.1f} | "
                        f"{float(f['run_cpu_s']):.2f} | {float(f['run_cpu_percent']):.2f} % | {f['peak_rss_mb']} | |")
        elif inside:
            rows.append(f"| the same window, from Start to the run's end | {inside} | | | | |")
    if which == "latency":
        good, wall, cpu, rss, inside, work = update(build, "latency")
        ok = ok and good
        print(f"whole update {wall:.1f} s, process CPU {cpu:.2f} s; {inside}"
              + ("" if good else "; NOT updated, see " + work))
    if rows:
        print("| program | wall s | CPU s | CPU / wall | peak RSS MB | sensor updated |")
        print("|---|---|---|---|---|---|")
        print("\n".join(rows))
        print(f"(window peak RSS goal < {WINDOW_GOAL_RSS_MB:g} MB)")
    if which in ("all", "startup"):
        shown, walls, ports, lists = startup(build)
        print(f"window shown with its port list filled ({ports} ports), {STARTUP_RUNS} runs: "
              f"median {span(shown)} (goal < {STARTUP_GOAL_MS:g} ms)")
        print(f"  whole process, to its exit right after: median {span(walls)}")
        print(f"zorvbsl-cli --list-ports, whole process, {STARTUP_RUNS} runs: median {span(lists)}")
    print(f"load average at end {os.getloadavg()[0]:.2f}")
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
