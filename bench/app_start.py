#!/usr/bin/env python3
"""Start-up of the real program on a vault: time until the window is shown,
resident memory at that moment and once the background work of the open is
over, and the CPU the whole process spends in the seconds after the window.

    bench/app_start.py BUILD_DIR VAULT [--runs N] [--settle SECONDS] [--keep-home] [--x11]

Each run starts `norvelle` headless (offscreen) with a home whose preferences
remember VAULT (a fresh one per run, or with --keep-home one home for all
runs, as a writer's own machine has it: the first run then pays the
application's first launch). The program prints its shown-window line from
the event loop's first turn (NORVELLE_EXIT_AFTER_SHOWN_MS=1), so the time to
that line is the time to a shown window; the resident memory (VmRSS) and the
CPU time (user + system, all threads) are read from /proc when the line
comes. A last start stays up for --settle seconds (default 10): its VmRSS
and CPU time are read just before it quits; the CPU after the window is that
less the median CPU at the shown window. Prints the medians. With --x11 the
program draws on the X server of $DISPLAY (an Xvfb) instead of offscreen.
"""
import os, shutil, statistics, subprocess, sys, tempfile, time

TICKS = os.sysconf("SC_CLK_TCK")


X11 = False


def environment(home, vault, exit_after_ms):
    config = os.path.join(home, ".config")
    os.makedirs(os.path.join(config, "Norvelle"), exist_ok=True)
    preferences = os.path.join(config, "Norvelle", "preferences.ini")
    if not os.path.exists(preferences):
        with open(preferences, "w", encoding="utf-8") as f:
            f.write("[General]\ntovi.projectRoot=%s\ntovi.betaOnboardingCompleted=true\n" % vault)
    env = dict(os.environ)
    env.update(HOME=home, XDG_CONFIG_HOME=config, XDG_DATA_HOME=os.path.join(home, ".local/share"),
               NORVELLE_EXIT_AFTER_SHOWN_MS=str(exit_after_ms))
    if not X11:
        env["QT_QPA_PLATFORM"] = "offscreen"
    if os.geteuid() == 0:  # the web engine refuses its sandbox as root
        env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
    return env


def resident_mb(pid):
    with open("/proc/%d/status" % pid) as status:
        for entry in status:
            if entry.startswith("VmRSS:"):
                return int(entry.split()[1]) / 1024
    return 0.0


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime, stime


def main():
    global X11
    args = sys.argv[1:]
    runs, settle, keep_home = 7, 10.0, False
    if "--runs" in args:
        i = args.index("--runs"); runs = int(args[i + 1]); del args[i:i + 2]
    if "--settle" in args:
        i = args.index("--settle"); settle = float(args[i + 1]); del args[i:i + 2]
    if "--keep-home" in args:
        args.remove("--keep-home"); keep_home = True
    if "--x11" in args:
        args.remove("--x11"); X11 = True
    build, vault = args
    # The program makes an empty vault where a remembered root is missing: a
    # mistyped path (or an unexpanded shell variable) would be measured as an
    # empty book and left behind. A relative path is taken absolute here.
    vault = os.path.abspath(vault)
    if not os.path.isdir(vault):
        sys.exit("app_start.py: no vault folder at %r; give a vault that exists "
                 "(bench_vault_load generate DIR N writes one)" % args[1])
    program = os.path.join(build, "norvelle")
    kept = tempfile.mkdtemp() if keep_home else None
    times, resident, cpu = [], [], []
    try:
        for run in range(runs + 1):
            home = kept or tempfile.mkdtemp()
            env = environment(home, vault, 1)
            started = time.monotonic()
            child = subprocess.Popen([program], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            line = child.stdout.readline()
            shown = time.monotonic() - started
            rss, used = resident_mb(child.pid), cpu_seconds(child.pid)
            child.wait()
            if not kept:
                shutil.rmtree(home, ignore_errors=True)
            if not line.startswith(b"norvelle-window-shown 1"):
                sys.exit("no shown window: %r" % line)
            if run > 0:  # the first warms the page cache
                times.append(shown * 1000); resident.append(rss); cpu.append(used)
        home = kept or tempfile.mkdtemp()
        env = environment(home, vault, int((settle + 1) * 1000))
        started = time.monotonic()
        child = subprocess.Popen([program], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        time.sleep(max(0.0, statistics.median(times) / 1000 + settle - (time.monotonic() - started)))
        rss, used = resident_mb(child.pid), cpu_seconds(child.pid)
        child.communicate()
        if not kept:
            shutil.rmtree(home, ignore_errors=True)
    finally:
        if kept:
            shutil.rmtree(kept, ignore_errors=True)
    print("window shown: median %.0f ms of %d starts (min %.0f, max %.0f); resident at the window %.1f MB, "
          "CPU to the window %.2f s; %.0f s after the window: resident %.1f MB, CPU since the window %.2f s"
          % (statistics.median(times), len(times), min(times), max(times), statistics.median(resident),
             statistics.median(cpu), settle, rss, used - statistics.median(cpu)))


if __name__ == "__main__":
    main()
