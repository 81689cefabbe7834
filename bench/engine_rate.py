#!/usr/bin/env python3
"""The command's --jsonl beside the Python module's ways to the same
records: records() in the process, Dask distributed workers, Spark local,
on the texts of FOLDER published as the library publishes them (one ZIP a
text).  The command and records() are the least of five runs; each
engine is one run, whose time includes its own start (a cluster, a
session), shown apart.  An engine that is not installed is left out, said
in its row.

usage: engine_rate.py FURIOFF_PLAIN FOLDER [JOBS]   (the build tree's module on PYTHONPATH)"""

import json
import os
import pathlib
import subprocess
import sys
import tempfile
import time
import zipfile

import furioff


def publish(texts, root):
    files = root / "cards" / "files"
    files.mkdir(parents=True)
    for text in texts:
        with zipfile.ZipFile(files / (text.stem + ".zip"), "w", zipfile.ZIP_DEFLATED) as z:
            z.write(text, text.name)
    return root / "cards"


def timed(work):
    start = time.perf_counter()
    result = work()
    return time.perf_counter() - start, result


def best_of(rounds, work):
    """The least time of ROUNDS runs of WORK, and the last one's result:
    one run of a third of a second moved with the machine by a tenth."""
    runs = [timed(work) for _ in range(rounds)]
    return min(r[0] for r in runs), runs[-1][1]


def main():
    plain, folder = sys.argv[1], pathlib.Path(sys.argv[2])
    jobs = int(sys.argv[3]) if len(sys.argv) > 3 else os.cpu_count()
    texts = sorted(folder.rglob("*.txt"))
    with tempfile.TemporaryDirectory(prefix="furioff-engines-") as scratch:
        cards = publish(texts, pathlib.Path(scratch))
        archives = sorted(str(p) for p in cards.rglob("*.zip"))
        rows = []
        # Timed onto /dev/null, the command's own work: through a pipe into
        # this process, the reading here was most of its time, and a file
        # on disk adds the disk's.  Counted in a run of its own.
        command = [plain, "--jsonl", "-q", "-j", str(jobs), str(cards)]
        seconds, _ = best_of(5, lambda: subprocess.run(command, stdout=subprocess.DEVNULL,
                                                       stderr=subprocess.DEVNULL, check=True))
        count = subprocess.run(command, capture_output=True, check=True).stdout.count(b"\n")
        rows.append(("`furioff-plain --jsonl -j %d`" % jobs, seconds, None))
        seconds, n = best_of(5, lambda: sum(1 for _ in furioff.records(str(cards), jobs=jobs)))
        assert n == count
        rows.append(("`furioff.records(jobs=%d)`" % jobs, seconds, None))
        # The module built for this Python's own ABI, where the build tree
        # has it (FURIOFF_OTHER_ABI names it), in a process of its own.
        other = os.environ.get("FURIOFF_OTHER_ABI")
        if other and os.path.isdir(os.path.join(other, "furioff")):
            script = ("import furioff, sys, time\n"
                      "best = float('inf')\n"
                      "for _ in range(5):\n"
                      "    start = time.perf_counter()\n"
                      "    n = sum(1 for _ in furioff.records(sys.argv[1], jobs=int(sys.argv[2])))\n"
                      "    best = min(best, time.perf_counter() - start)\n"
                      "print(best, n)\n")
            out = subprocess.run([sys.executable, "-c", script, str(cards), str(jobs)],
                                 env=dict(os.environ, PYTHONPATH=other), capture_output=True,
                                 text=True, check=True).stdout.split()
            assert int(out[1]) == count
            rows.append(("`furioff.records(jobs=%d)`, built for this Python's own ABI" % jobs,
                         float(out[0]), None))
        try:
            import dask.bag as bag
            import distributed
        except ImportError:
            rows.append(("Dask: not installed", None, None))
        else:
            start, cluster = timed(lambda: distributed.LocalCluster(
                n_workers=jobs, threads_per_worker=1, dashboard_address=None))
            with cluster, distributed.Client(cluster):
                seconds, n = timed(lambda: bag.from_sequence(archives, npartitions=4 * jobs)
                                   .map(lambda p: len(list(furioff.records(p)))).sum().compute())
            assert n == count
            rows.append(("Dask distributed, %d worker processes, `dask.bag`" % jobs, seconds, start))
        try:
            from pyspark.sql import SparkSession
        except ImportError:
            rows.append(("Spark: not installed", None, None))
        else:
            os.environ["PYSPARK_PYTHON"] = sys.executable

            def convert(batches):
                import pandas
                for b in batches:
                    yield pandas.DataFrame(
                        {"text": [r["text"] for p, c in zip(b["path"], b["content"])
                                  for r in furioff.records(c, name=p)]})

            start, spark = timed(lambda: SparkSession.builder.master("local[%d]" % jobs)
                                 .config("spark.ui.enabled", "false").getOrCreate())
            out_dir = pathlib.Path(scratch) / "texts.parquet"
            seconds, _ = timed(lambda: spark.read.format("binaryFile")
                               .option("pathGlobFilter", "*.zip")
                               .option("recursiveFileLookup", "true").load(str(cards))
                               .mapInPandas(convert, "text string").write.parquet(str(out_dir)))
            n = spark.read.parquet(str(out_dir)).count()
            spark.stop()
            assert n == count
            rows.append(("Spark local[%d], `binaryFile` + `mapInPandas` to Parquet" % jobs,
                         seconds, start))
    print("%d texts (%d MB as Shift_JIS), one ZIP each:" % (
        len(texts), sum(t.stat().st_size for t in texts) // 1000000))
    print("")
    print("| how | seconds | ÷ the command | its start, apart |")
    print("|---|---:|---:|---:|")
    base = rows[0][1]
    for name, seconds, start in rows:
        if seconds is None:
            print("| %s | | | |" % name)
        else:
            print("| %s | %.2f | %.2f | %s |" % (name, seconds, seconds / base,
                                                  "%.2f s" % start if start is not None else ""))


if __name__ == "__main__":
    main()
