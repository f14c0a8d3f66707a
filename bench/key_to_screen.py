#!/usr/bin/python3
"""Keystroke to pixels on the X screen: the real program's writing editor and,
alternating with it in the same run, a plain QPlainTextEdit window holding the
same chapter (build/bench/plain_text_reference), under one Xvfb.

    bench/key_to_screen.py BUILD_DIR
        [--sizes 3000,50000,500000] [--rounds 2] [--keys 30]
        [--program-core 6] [--probe-core 7] [--no-page] [--reference-only | --program-only]
        [--program PATH]...

The probe (bench/key_to_pixels.py, beside this file) clicks into the text,
moves the caret to the start of the chapter's last paragraph, sends a
calibration key and then KEYS keys at random intervals of 250-400 ms
through XTEST, each timed until the changed pixels are on the X screen. The program runs on one core (its web
engine's processes with it), the probe on another. --program runs another
build of the program (by default BUILD_DIR/norvelle); given more than once,
the builds take turns with each other and the reference in every round.
Each measurement starts the program afresh on a new vault holding one
chapter of whole paragraphs of the benchmarks' vault generator text, at
least the given size, and waits until the program's processes are idle.
Beside every figure stand the machine's load average and, for the writing
editor, the page's own share of the same keys: a probe put into the page
through Chromium's remote debugging records each key event, the edit posted
to the host, the next animation frame and the task after it (the frame with
the change painted), as bench_writing_editor does. Before the keys, the
resident memory of the main process and of the whole program (all its
processes: their resident sizes summed, and their written private memory,
which leaves out the libraries and fonts they map).

Needs Debian's xvfb, python3-xlib, python3-numpy (the probe) and
python3-websocket (the page's share; not needed with --no-page).
"""
import json, os, re, signal, statistics, subprocess, sys, tempfile, time, urllib.request

PARAGRAPH = "雨水冲刷着街道，主角在小巷中狂奔。他回头看了一眼，身后空无一人，只有路灯在水里摇晃。\n\n"
# Where to click and which part of the screen the calibration key may look at:
# the text of each window at its default size (1440 x 860 at the top left).
PROGRAM_CLICK, PROGRAM_AREA = (720, 500), (380, 200, 1060, 790)
REFERENCE_CLICK, REFERENCE_AREA = (720, 500), (0, 0, 1440, 860)
# Keys that put the caret at the start of the chapter's last paragraph, so a
# whole paragraph follows it: the writing editor wraps a paragraph into two
# lines at this width, the reference window does not.
PROGRAM_PREP, REFERENCE_PREP = "ctrl+End,Up,Home", "ctrl+End,Home"

PAGE_PROBE = r"""
(function () {
  if (window.__norvelleScreenProbe) return "again";
  var log = window.__norvelleScreenProbe = [];
  var handler = window.webkit.messageHandlers.markdownEditor;
  var post = handler.postMessage;
  var pending = null;
  window.addEventListener("keydown", function (event) {
    pending = { stamp: event.timeStamp, down: performance.now() };
  }, true);
  handler.postMessage = function (message) {
    if (message && message.type === "changePatch" && pending) {
      var probe = pending;
      pending = null;
      probe.patch = performance.now();
      requestAnimationFrame(function () {
        probe.frame = performance.now();
        var channel = new MessageChannel();
        channel.port1.onmessage = function () { probe.painted = performance.now(); log.push(probe); };
        channel.port2.postMessage(0);
      });
    }
    return post.call(handler, message);
  };
  return "ok";
})()
"""


def chapter_text(length):
    """Whole paragraphs of the vault generator's text, at least `length` units, ending with a paragraph."""
    return (PARAGRAPH * -(-length // len(PARAGRAPH))).rstrip("\n")


def loadavg():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def percentile(values, share):
    v = sorted(values)
    return v[int(share * (len(v) - 1))] if v else float("nan")


# ---- processes

def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(parent, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        current = todo.pop()
        found.append(current)
        todo.extend(children.get(current, []))
    return found


def cpu_ticks(pids):
    total = 0
    for pid in pids:
        try:
            with open("/proc/%d/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except (OSError, IndexError, ValueError):
            pass
    return total


def memory_mb(pid):
    """The main process's resident size; the resident size and the written private memory (heaps, stacks: what
    no other process can share) of all its processes."""
    main = rss = private = 0
    for member in descendants(pid):
        try:
            with open("/proc/%d/status" % member) as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        rss += int(line.split()[1])
                        main += int(line.split()[1]) if member == pid else 0
            with open("/proc/%d/smaps_rollup" % member) as f:
                for line in f:
                    if line.startswith("Private_Dirty:"):
                        private += int(line.split()[1])
        except OSError:
            pass
    return main / 1024, rss / 1024, private / 1024


def wait_idle(pid, deadline, share=0.08):
    """Until the program's processes use less than `share` of a core for two seconds running."""
    hertz = os.sysconf("SC_CLK_TCK")
    quiet = 0
    while time.monotonic() < deadline:
        before = cpu_ticks(descendants(pid))
        time.sleep(1.0)
        used = (cpu_ticks(descendants(pid)) - before) / hertz
        quiet = quiet + 1 if used < share else 0
        if quiet >= 2:
            return True
    return False


def stop(child):
    members = descendants(child.pid)
    child.send_signal(signal.SIGTERM)
    try:
        child.wait(10)
    except subprocess.TimeoutExpired:
        child.kill()
        child.wait()
    for member in members[1:]:
        try:
            os.kill(member, signal.SIGKILL)
        except ProcessLookupError:
            pass


# ---- the X server and its windows

def start_xvfb():
    read, write = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                              pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read, 16)
        if not chunk:
            sys.exit("Xvfb did not start")
        number += chunk
    os.close(read)
    return server, ":" + number.decode().strip()


def window_mapped(display_name, title, deadline):
    from Xlib import display, X
    d = display.Display(display_name)
    try:
        while time.monotonic() < deadline:
            for window in d.screen().root.query_tree().children:
                try:
                    if window.get_wm_name() == title and window.get_attributes().map_state == X.IsViewable \
                            and window.get_geometry().width > 100:
                        return True
                except Exception:
                    pass
            time.sleep(0.1)
    finally:
        d.close()
    return False


# ---- the page, through Chromium's remote debugging

class Page:
    def __init__(self, port):
        self.port = port

    def evaluate(self, expression, deadline):
        import websocket
        while time.monotonic() < deadline:
            try:
                with urllib.request.urlopen("http://127.0.0.1:%d/json/list" % self.port, timeout=2) as answer:
                    targets = json.load(answer)
                target = next(t for t in targets if t.get("title") == "Norvelle Markdown Editor")
                socket = websocket.create_connection(target["webSocketDebuggerUrl"], timeout=10, suppress_origin=True)
                try:
                    socket.send(json.dumps({"id": 1, "method": "Runtime.evaluate",
                                            "params": {"expression": expression, "returnByValue": True}}))
                    while True:
                        message = json.loads(socket.recv())
                        if message.get("id") == 1:
                            return message.get("result", {}).get("result", {}).get("value")
                finally:
                    socket.close()
            except (OSError, StopIteration, ValueError):
                time.sleep(0.2)
        return None


# ---- one measurement

def probe_keys(args, display_name, click, area, prep):
    command = ["taskset", "-c", str(args.probe_core), "/usr/bin/python3", args.probe, display_name,
               str(click[0]), str(click[1]), str(args.keys), "--prep", prep, "--area", ",".join(map(str, area))]
    load = loadavg()
    result = subprocess.run(command, capture_output=True, text=True, timeout=600)
    out = result.stdout
    summary = re.search(r"median ([\d.]+) ms, p95 ([\d.]+) ms, min ([\d.]+), max ([\d.]+)", out)
    raw = re.search(r"^raw (.*)$", out, re.M)
    timeouts = re.search(r"^timeouts (\d+)", out, re.M)
    if not summary or not raw:
        return {"error": (out + result.stderr).strip().splitlines()[-1:] or ["no output"], "load": load}
    return {"median": float(summary.group(1)), "p95": float(summary.group(2)), "min": float(summary.group(3)),
            "max": float(summary.group(4)), "raw": [float(v) for v in raw.group(1).split()],
            "timeouts": int(timeouts.group(1)) if timeouts else 0, "load": load, "after": loadavg()}


def environment(display_name, home):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("QT_", "QTWEBENGINE_", "WAYLAND"))}
    runtime = os.path.join(home, "runtime")
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"), XDG_DATA_HOME=os.path.join(home, ".local/share"),
               XDG_CACHE_HOME=os.path.join(home, ".cache"), XDG_RUNTIME_DIR=runtime, DISPLAY=display_name,
               QT_QPA_PLATFORM="xcb")
    if os.geteuid() == 0:  # the web engine refuses its sandbox as root
        env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
    return env


def measure_program(args, display_name, size, port):
    with tempfile.TemporaryDirectory() as home:
        vault = os.path.join(home, "vault")
        os.makedirs(os.path.join(vault, "01_正文卷"))
        os.makedirs(os.path.join(vault, ".norvelle"))
        text = chapter_text(size)
        with open(os.path.join(vault, "01_正文卷", "第1章.md"), "w", encoding="utf-8") as f:
            f.write(text)
        with open(os.path.join(vault, ".norvelle", "editor_session.json"), "w", encoding="utf-8") as f:
            json.dump({"schemaVersion": 2, "relativePath": "01_正文卷/第1章.md", "editorMode": "编辑"}, f)
        config = os.path.join(home, ".config", "Norvelle")
        os.makedirs(config)
        with open(os.path.join(config, "preferences.ini"), "w", encoding="utf-8") as f:
            f.write("[General]\ntovi.projectRoot=%s\ntovi.betaOnboardingCompleted=true\n" % vault)
        env = environment(display_name, home)
        if not args.no_page:
            env["QTWEBENGINE_REMOTE_DEBUGGING"] = "127.0.0.1:%d" % port
        started = time.monotonic()
        child = subprocess.Popen(["taskset", "-c", str(args.program_core), args.program],
                                 env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            deadline = started + 120
            if not window_mapped(display_name, "Norvelle", deadline):
                return {"error": ["no window"]}
            page = Page(port)
            ready_s = None
            if not args.no_page:
                check = "window.norvelleGetContent ? window.norvelleGetContent().length : -1"
                while time.monotonic() < deadline and page.evaluate(check, deadline) != len(text):
                    time.sleep(0.1)
                ready_s = time.monotonic() - started
            wait_idle(child.pid, deadline)
            main, rss, private = memory_mb(child.pid)
            if not args.no_page and page.evaluate(PAGE_PROBE, deadline) not in ("ok", "again"):
                return {"error": ["page probe not installed"]}
            figures = probe_keys(args, display_name, PROGRAM_CLICK, PROGRAM_AREA, PROGRAM_PREP)
            figures.update(main=main, rss=rss, private=private, ready=ready_s)
            if not args.no_page and "raw" in figures:
                log = page.evaluate("JSON.stringify(window.__norvelleScreenProbe || [])", time.monotonic() + 30)
                entries = json.loads(log or "[]")[-args.keys:]
                figures["page"] = [e["painted"] - e["stamp"] for e in entries if "painted" in e]
                figures["page_handler"] = [e["patch"] - e["down"] for e in entries if "patch" in e]
                figures["page_frame_wait"] = [e["frame"] - e["patch"] for e in entries if "frame" in e]
            return figures
        finally:
            stop(child)


def measure_reference(args, display_name, size):
    with tempfile.TemporaryDirectory() as home:
        env = environment(display_name, home)
        path = os.path.join(home, "第1章.md")
        with open(path, "w", encoding="utf-8") as f:
            f.write(chapter_text(size))
        started = time.monotonic()
        child = subprocess.Popen(["taskset", "-c", str(args.program_core),
                                  os.path.join(args.build, "bench", "plain_text_reference"), path],
                                 env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            deadline = started + 60
            if not window_mapped(display_name, "plain-text-reference", deadline):
                return {"error": ["no window"]}
            wait_idle(child.pid, deadline)
            main, rss, private = memory_mb(child.pid)
            figures = probe_keys(args, display_name, REFERENCE_CLICK, REFERENCE_AREA, REFERENCE_PREP)
            figures.update(main=main, rss=rss, private=private)
            return figures
        finally:
            stop(child)


def describe(name, size, figures):
    if "error" in figures:
        return "%-9s %9s: failed (%s), load %s" % (name, "{:,}".format(size), " ".join(figures["error"]),
                                                   figures.get("load", loadavg()))
    line = "%-9s %9s: key -> screen median %.1f ms, p95 %.1f ms (min %.1f, max %.1f, %d timeouts); load %s" % (
        name, "{:,}".format(size), figures["median"], figures["p95"], figures["min"], figures["max"],
        figures["timeouts"], figures["load"])
    if figures.get("page"):
        line += "\n%21s page's share: key event to painted frame median %.1f ms, p95 %.1f; handler to patch %.1f, " \
                "patch to frame %.1f" % ("", statistics.median(figures["page"]), percentile(figures["page"], 0.95),
                                         statistics.median(figures["page_handler"]),
                                         statistics.median(figures["page_frame_wait"]))
    line += "\n%21s memory: main process %.0f MB resident; all its processes %.0f MB resident, %.0f MB written" % (
        "", figures["main"], figures["rss"], figures["private"])
    if figures.get("ready") is not None:
        line += "; chapter in the page %.1f s after the start" % figures["ready"]
    return line


def main():
    args = sys.argv[1:]

    class Options:
        sizes, rounds, keys, program_core, probe_core = [3000, 50000, 500000], 2, 30, 6, 7
        no_page = reference_only = program_only = False
        programs = []

    o = Options()

    def take(flag, convert):
        if flag in args:
            i = args.index(flag)
            value = convert(args[i + 1])
            del args[i:i + 2]
            return value
        return None

    o.sizes = take("--sizes", lambda v: [int(x) for x in v.split(",")]) or o.sizes
    o.rounds = take("--rounds", int) or o.rounds
    o.keys = take("--keys", int) or o.keys
    o.program_core = take("--program-core", int) if "--program-core" in args else o.program_core
    o.probe_core = take("--probe-core", int) if "--probe-core" in args else o.probe_core
    o.probe = os.path.join(os.path.dirname(os.path.abspath(__file__)), "key_to_pixels.py")
    while "--program" in args:
        o.programs.append(take("--program", os.path.abspath))
    for flag in ("--no-page", "--reference-only", "--program-only"):
        if flag in args:
            setattr(o, flag[2:].replace("-", "_"), True)
            args.remove(flag)
    if len(args) != 1:
        sys.exit(__doc__)
    o.build = os.path.abspath(args[0])
    o.programs = o.programs or [os.path.join(o.build, "norvelle")]
    # What runs in each round and size, in this order (reversed every other round).
    runs = [] if o.reference_only else [("program" if len(o.programs) == 1 else "program%d" % (i + 1), path)
                                         for i, path in enumerate(o.programs)]
    if not o.program_only:
        runs.append(("reference", None))
    server, display_name = start_xvfb()
    pooled = {}
    try:
        print("Xvfb %s, programs on core %d, probe on core %d" % (display_name, o.program_core, o.probe_core))
        for name, path in runs:
            if path:
                print("  %s: %s" % (name, path))
        sys.stdout.flush()
        port = 9300 + os.getpid() % 500
        for round_number in range(o.rounds):
            for size in o.sizes:
                for name, path in (runs if round_number % 2 == 0 else list(reversed(runs))):
                    o.program = path
                    figures = measure_program(o, display_name, size, port) if path \
                        else measure_reference(o, display_name, size)
                    print(describe(name, size, figures), flush=True)
                    entry = pooled.setdefault((name, size), {"keys": [], "page": [], "loads": [], "main": [], "rss": [], "private": []})
                    if "raw" in figures:
                        entry["keys"] += figures["raw"]
                        entry["page"] += figures.get("page", [])
                        entry["loads"].append(figures["load"].split()[0])
                        for kind in ("main", "rss", "private"):
                            entry[kind].append(figures[kind])
    finally:
        server.terminate()
        server.wait()
    print("\npooled over %d rounds:" % o.rounds)
    order = [name for name, _ in runs]
    for (name, size), entry in sorted(pooled.items(), key=lambda item: (item[0][1], order.index(item[0][0]))):
        if not entry["keys"]:
            continue
        line = "%-9s %9s: key -> screen median %.1f ms, p95 %.1f ms (%d keys; load %s)" % (
            name, "{:,}".format(size), statistics.median(entry["keys"]), percentile(entry["keys"], 0.95),
            len(entry["keys"]), ", ".join(entry["loads"]))
        if entry["page"]:
            line += "; page's share median %.1f ms, p95 %.1f" % (statistics.median(entry["page"]),
                                                                  percentile(entry["page"], 0.95))
        line += "; memory %.0f MB main, %.0f MB all resident, %.0f MB all written" % (
            statistics.median(entry["main"]), statistics.median(entry["rss"]), statistics.median(entry["private"]))
        print(line)


if __name__ == "__main__":
    main()
