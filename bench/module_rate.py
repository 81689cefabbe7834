#!/usr/bin/env python3
"""The Python module's rates on one text, as the benchmark reports them
beside libfurioff's: plain() (a str), plain_utf8() (bytes), strip(), the
str made from plain_utf8()'s bytes by Python's decoder, a call on a 4 KiB
text, and four threads converting four copies of the text
against one thread converting one (the GIL is released while converting).

usage: module_rate.py BIG [LABEL]   (with the build tree's module on PYTHONPATH;
LABEL heads the table's first column)"""

import concurrent.futures
import sys
import time

import furioff


def best_seconds(work, rounds=5):
    best = float("inf")
    for _ in range(rounds):
        start = time.perf_counter()
        work()
        best = min(best, time.perf_counter() - start)
    return best


def main():
    data = open(sys.argv[1], "rb").read()
    mb = len(data) / 1e6
    label = sys.argv[2] if len(sys.argv) > 2 else "call"
    print("| %s | on %.0f MB | |" % (label, mb))
    print("|---|---|---|")
    for name in ("plain", "plain_utf8", "strip"):
        f = getattr(furioff, name)
        print("| `furioff.%s` | %.0f MB/s | |" % (name, mb / best_seconds(lambda: f(data))))
    # What a str costs made the usual way, from the UTF-8 by Python's own
    # decoder: what plain() is to be weighed against.
    utf8 = furioff.plain_utf8(data)
    print("| `furioff.plain_utf8(data).decode()` | %.0f MB/s | |"
          % (mb / (best_seconds(lambda: furioff.plain_utf8(data))
                   + best_seconds(lambda: utf8.decode("utf-8")))))
    # Each result let go before the next call, as libfurioff's figure
    # writes each into one buffer: 20,000 results kept alive made the
    # calls take the page faults of their fresh memory too.
    small = data[:4096]
    calls = 20000

    def small_calls():
        f = furioff.plain
        for _ in range(calls):
            f(small)

    each = best_seconds(small_calls, 3) / calls
    print("| `furioff.plain` on 4 KiB | %.2f us a call | |" % (each * 1e6))

    # Threads that live on, as a pool's do: each keeps its output rooms
    # from one call to the next.
    def on_threads(pool, n, f, calls=3):
        start = time.perf_counter()
        for done in [pool.submit(lambda: [f(data) for _ in range(calls)]) for _ in range(n)]:
            done.result()
        return time.perf_counter() - start

    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        for name in ("plain", "plain_utf8"):
            f = getattr(furioff, name)
            on_threads(pool, 4, f, 1)
            one = min(on_threads(pool, 1, f) for _ in range(3))
            four = min(on_threads(pool, 4, f) for _ in range(3))
            print("| `furioff.%s`, 4 threads on 4 copies | %.2fx the work of 1 thread in the time | |"
                  % (name, 4 * one / four))

if __name__ == "__main__":
    main()
