#!/usr/bin/env python3
"""Load on quenda-server, bounded in time: one sentence a request, from 1, 16
and 64 clients at once (each sends its next request as soon as the last is
answered). Reports requests per second, latency to the first and to the
last byte (median and 99th percentile), failed requests, and the server's
resident memory sampled every second across the whole run; then the same
levels through wrk, when it is installed, for its own requests per second
and latency.

usage: bench/server/load.py [--server BUILD/tools/quenda-server/quenda-server]
                            [--seconds S] [--clients 1,16,64] [--format wav]
                            [--memory-minutes M] [--jobs N]
"""

import argparse
import json
import os
import shutil
import socket
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
SENTENCE = "The quick brown fox jumps over the lazy dog."


def start_server(path, jobs):
    args = [path, "--port", "0", "--voice", os.path.join(SOURCE, "voices", "kal16"), "--queue", "256"]
    if jobs:
        args += ["--jobs", str(jobs)]
    proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    line = proc.stdout.readline().decode()
    port = int(line.split("listening on http://")[1].split("/")[0].rsplit(":", 1)[1])
    return proc, port


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def one_request(port, body):
    """(seconds to the first byte, seconds to the last, ok) of one request
    on a fresh connection; the body read to its end (chunked)."""
    start = time.perf_counter()
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(b"POST /v1/audio/speech HTTP/1.1\r\nHost: bench\r\nContent-Type: application/json\r\n"
              b"Connection: close\r\nContent-Length: %d\r\n\r\n" % len(body) + body)
    first = None
    data = b""
    while True:
        chunk = s.recv(65536)
        if not chunk:
            break
        if first is None:
            first = time.perf_counter()
        data += chunk
    last = time.perf_counter()
    s.close()
    ok = data.startswith(b"HTTP/1.1 200") and data.endswith(b"0\r\n\r\n")
    return (first or last) - start, last - start, ok


def run_level(port, clients, seconds, body):
    results = []
    lock = threading.Lock()
    end = time.perf_counter() + seconds

    def client():
        mine = []
        while time.perf_counter() < end:
            mine.append(one_request(port, body))
        with lock:
            results.extend(mine)

    threads = [threading.Thread(target=client) for _ in range(clients)]
    t0 = time.perf_counter()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    elapsed = time.perf_counter() - t0
    return results, elapsed


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(round(p / 100 * (len(values) - 1))))]


def wrk_level(port, clients, seconds, body):
    if not shutil.which("wrk"):
        return None
    env = dict(os.environ, QUENDA_BENCH_BODY=body.decode())
    out = subprocess.run(["wrk", "-t%d" % min(clients, 4), "-c%d" % clients, "-d%ds" % seconds, "--latency",
                          "-s", os.path.join(HERE, "speech.lua"),
                          "http://127.0.0.1:%d/v1/audio/speech" % port],
                         stdout=subprocess.PIPE, env=env, text=True).stdout
    figures = {}
    for line in out.splitlines():
        words = line.split()
        if line.startswith("Requests/sec:"):
            figures["rps"] = float(words[1])
        elif len(words) == 2 and words[0] in ("50%", "99%"):
            figures[words[0]] = words[1]
        elif "Non-2xx" in line:
            figures["non2xx"] = int(words[-1])
        elif line.strip().startswith("Socket errors"):
            figures["socket_errors"] = line.strip()
    return figures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", default=os.path.join(SOURCE, "build", "tools", "quenda-server", "quenda-server"))
    parser.add_argument("--seconds", type=float, default=15)
    parser.add_argument("--clients", default="1,16,64")
    parser.add_argument("--format", default="wav")
    parser.add_argument("--memory-minutes", type=float, default=0,
                        help="after the levels, keep 16 clients going this long and sample the memory")
    parser.add_argument("--jobs", type=int, default=0)
    a = parser.parse_args()
    body = json.dumps({"input": SENTENCE, "response_format": a.format}).encode()
    proc, port = start_server(a.server, a.jobs)
    memory = []
    sampling = True

    def sample():
        t0 = time.perf_counter()
        while sampling:
            memory.append((time.perf_counter() - t0, rss_kib(proc.pid)))
            time.sleep(1)

    sampler = threading.Thread(target=sample)
    sampler.start()
    try:
        print("quenda-server bench: one sentence (%r), %s, %g s a level, %d processors"
              % (SENTENCE, a.format, a.seconds, os.cpu_count()))
        print("%8s %10s %12s %12s %12s %12s %8s" % ("clients", "req/s", "first p50", "first p99", "last p50",
                                                    "last p99", "failed"))
        for clients in [int(c) for c in a.clients.split(",")]:
            results, elapsed = run_level(port, clients, a.seconds, body)
            firsts = [r[0] * 1000 for r in results]
            lasts = [r[1] * 1000 for r in results]
            failed = sum(1 for r in results if not r[2])
            print("%8d %10.1f %10.2fms %10.2fms %10.2fms %10.2fms %8d" % (
                clients, len(results) / elapsed, statistics.median(firsts), percentile(firsts, 99),
                statistics.median(lasts), percentile(lasts, 99), failed))
            sys.stdout.flush()
        for clients in [int(c) for c in a.clients.split(",")]:
            w = wrk_level(port, clients, int(max(1, a.seconds)), body)
            if w is not None:
                print("wrk %3d clients: %.1f req/s, latency p50 %s, p99 %s%s%s" % (
                    clients, w.get("rps", 0), w.get("50%"), w.get("99%"),
                    ", non-2xx %d" % w["non2xx"] if "non2xx" in w else "",
                    ", " + w["socket_errors"] if "socket_errors" in w else ""))
                sys.stdout.flush()
        if a.memory_minutes > 0:
            start = len(memory)
            results, elapsed = run_level(port, 16, a.memory_minutes * 60, body)
            held = memory[start:]
            print("memory under 16 clients for %.1f min (%d requests, %d failed): RSS %d KiB at the start, "
                  "%d KiB at the end, %d KiB at most" % (
                      elapsed / 60, len(results), sum(1 for r in results if not r[2]), held[0][1], held[-1][1],
                      max(m for _, m in held)))
            step = max(1, len(held) // 10)
            print("  RSS over time (s: KiB): " + ", ".join("%d: %d" % (t, m) for t, m in held[::step]))
    finally:
        sampling = False
        sampler.join()
        proc.terminate()
        proc.wait()
    print("server RSS across the run: %d KiB at first, %d KiB at most, %d KiB at the end" % (
        memory[0][1], max(m for _, m in memory), memory[-1][1]))


if __name__ == "__main__":
    main()
