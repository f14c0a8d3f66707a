#!/usr/bin/env python3
"""Start-up of the real program on a vault: time until the window is shown and
resident memory once the background work of the open is over.

    bench/app_start.py BUILD_DIR VAULT [--runs N] [--settle SECONDS]

Each run starts `norvelle` headless (offscreen) with a fresh home whose
preferences remember VAULT. The program prints its shown-window line from the
event loop's first turn (NORVELLE_EXIT_AFTER_SHOWN_MS=1), so the time to that
line is the time to a shown window. A second start stays up for --settle
seconds and its VmRSS is read just before it quits. Prints the median start
time and the resident memory.
"""
import os, statistics, subprocess, sys, tempfile, time


def environment(home, vault, exit_after_ms):
    config = os.path.join(home, ".config")
    os.makedirs(os.path.join(config, "Norvelle"), exist_ok=True)
    with open(os.path.join(config, "Norvelle", "preferences.ini"), "w", encoding="utf-8") as f:
        f.write("[General]\ntovi.projectRoot=%s\ntovi.betaOnboardingCompleted=true\n" % vault)
    env = dict(os.environ)
    env.update(HOME=home, XDG_CONFIG_HOME=config, XDG_DATA_HOME=os.path.join(home, ".local/share"),
               QT_QPA_PLATFORM="offscreen", NORVELLE_EXIT_AFTER_SHOWN_MS=str(exit_after_ms))
    if os.geteuid() == 0:  # the web engine refuses its sandbox as root
        env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
    return env


def main():
    args = sys.argv[1:]
    runs, settle = 7, 8.0
    if "--runs" in args:
        i = args.index("--runs"); runs = int(args[i + 1]); del args[i:i + 2]
    if "--settle" in args:
        i = args.index("--settle"); settle = float(args[i + 1]); del args[i:i + 2]
    build, vault = args
    program = os.path.join(build, "norvelle")
    times = []
    for run in range(runs + 1):
        with tempfile.TemporaryDirectory() as home:
            env = environment(home, vault, 1)
            started = time.monotonic()
            child = subprocess.Popen([program], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            line = child.stdout.readline()
            shown = time.monotonic() - started
            child.wait()
            if not line.startswith(b"norvelle-window-shown 1"):
                sys.exit("no shown window: %r" % line)
            if run > 0:  # the first warms the page cache
                times.append(shown * 1000)
    with tempfile.TemporaryDirectory() as home:
        env = environment(home, vault, int(settle * 1000))
        child = subprocess.Popen([program], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        time.sleep(settle - 0.5)
        rss = 0.0
        with open("/proc/%d/status" % child.pid) as status:
            for entry in status:
                if entry.startswith("VmRSS:"):
                    rss = int(entry.split()[1]) / 1024
        child.communicate()
    print("window shown: median %.0f ms of %d starts (min %.0f, max %.0f); resident after %.0f s: %.1f MB"
          % (statistics.median(times), len(times), min(times), max(times), settle, rss))


if __name__ == "__main__":
    main()
