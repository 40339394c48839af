#!/usr/bin/python3
# The cost of an editor nobody touches: the processor time the program takes
# over 5 s once started, headless on SDL's dummy video driver and in a window
# under Xvfb, and how soon an idle editor answers a ping on its agent server
# and wakes for a key press (Xvfb only: the dummy driver has no keyboard).
#
#   bench/idle_bench.py [program]        (default: build-bench/zentro)
#
# Processor time is read from /proc (user + system, all threads). The key
# latency is the time from the key reaching the X server (xdotool returns)
# until the program's main thread runs (its schedstat run time grows): the
# wake-up of the frame loop, to which the frame that handles the key adds
# its own few milliseconds.
import json
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PROGRAM = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build-bench", "zentro")
TICKS = os.sysconf("SC_CLK_TCK")
IDLE_SECONDS = 5.0
SETTLE_SECONDS = 6.0


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def post(port, body, timeout=5.0):
    data = json.dumps(body).encode()
    request = (b"POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
               b"Accept: application/json, text/event-stream\r\nContent-Length: " + str(len(data)).encode() +
               b"\r\n\r\n" + data)
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(request)
        reply = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            reply += chunk
    return reply


def ping(port):
    return post(port, {"jsonrpc": "2.0", "id": 1, "method": "ping"})


def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime, stime


def main_thread_runtime_ns(pid):
    with open(f"/proc/{pid}/task/{pid}/schedstat") as f:
        return int(f.read().split()[0])


def start(env_extra, port):
    env = dict(os.environ)
    env.update(env_extra)
    env.update({"ZENTRO_MCP_PORT": str(port), "ZENTRO_WIN_SIZE": "1280x800",
                "ZENTRO_SETTINGS": os.path.join(tempfile.gettempdir(), f"zentro_idle_bench_{os.getpid()}.json")})
    for name in ("ZENTRO_SHOT", "ZENTRO_OPEN"):
        env.pop(name, None)
    program = subprocess.Popen([PROGRAM], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        try:
            ping(port)
            return program
        except OSError:
            time.sleep(0.05)
    program.kill()
    raise SystemExit("the program's agent server never answered")


def measure(label, env_extra, display=None):
    port = free_port()
    program = start(env_extra, port)
    try:
        time.sleep(SETTLE_SECONDS)
        before = cpu_ticks(program.pid)
        time.sleep(IDLE_SECONDS)
        ticks = cpu_ticks(program.pid) - before
        share = 100.0 * ticks / TICKS / IDLE_SECONDS
        print(f"{label}: idle processor time over {IDLE_SECONDS:.0f} s: {ticks} ticks ({share:.1f} % of a core)")
        pings = []
        for _ in range(20):
            time.sleep(0.3)
            t0 = time.monotonic()
            ping(port)
            pings.append((time.monotonic() - t0) * 1000)
        print(f"{label}: ping while idle: median {statistics.median(pings):.2f} ms, max {max(pings):.2f} ms")
        if display is not None and shutil.which("xdotool"):
            keys = []
            for _ in range(20):
                time.sleep(0.3)
                ran = main_thread_runtime_ns(program.pid)
                subprocess.run(["xdotool", "key", "shift"], env=dict(os.environ, DISPLAY=display), check=False)
                sent = time.monotonic()
                while main_thread_runtime_ns(program.pid) == ran and time.monotonic() - sent < 1.0:
                    time.sleep(0.0002)
                keys.append((time.monotonic() - sent) * 1000)
            print(f"{label}: key press while idle, until the frame loop runs: median {statistics.median(keys):.2f} ms,"
                  f" max {max(keys):.2f} ms")
    finally:
        program.send_signal(signal.SIGKILL)
        program.wait()


def main():
    if not os.access(PROGRAM, os.X_OK):
        raise SystemExit(f"{PROGRAM} not found (configure build-bench with -DCMAKE_BUILD_TYPE=Release)")
    measure("dummy", {"SDL_VIDEODRIVER": "dummy"})
    if shutil.which("Xvfb") is None:
        print("Xvfb not found: the window case is skipped")
        return
    display = f":{200 + os.getpid() % 500}"
    xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(1.0)
        measure("xvfb", {"SDL_VIDEODRIVER": "x11", "DISPLAY": display}, display)
    finally:
        xvfb.terminate()
        xvfb.wait()


if __name__ == "__main__":
    main()
