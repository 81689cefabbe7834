"""The module on real engines, as the README's recipes run it: the corpus
as the library publishes it (one ZIP a text), converted by Dask's
distributed workers and by Spark, each result the command's --jsonl,
record for record.  Each test skips, in one line, where its engine or the
corpus is not installed."""

import json
import os
import pathlib
import subprocess
import sys
import zipfile

import pytest

import furioff

PLAIN = os.environ.get("FURIOFF_PLAIN", "furioff-plain")
CORPUS = os.environ.get("FURIOFF_CORPUS", "")
TEXTS = sorted(pathlib.Path(CORPUS).rglob("*.txt")) if CORPUS and os.path.isdir(CORPUS) else []
needs_corpus = pytest.mark.skipif(not TEXTS, reason="no corpus (FURIOFF_CORPUS)")


@pytest.fixture(scope="module")
def published(tmp_path_factory):
    """The corpus as the library publishes it: cards/files/NAME.zip, each
    holding NAME.txt; and the command's records of it."""
    root = tmp_path_factory.mktemp("library")
    files = root / "cards" / "files"
    files.mkdir(parents=True)
    for text in TEXTS:
        with zipfile.ZipFile(files / (text.stem + ".zip"), "w", zipfile.ZIP_DEFLATED) as z:
            z.write(text, text.name)
    out = subprocess.run([PLAIN, "--jsonl", str(root / "cards")], capture_output=True, check=True)
    want = [json.loads(line) for line in out.stdout.splitlines()]
    assert len(want) == len(TEXTS)
    return root / "cards", want


def records_of_archive(path):
    return list(furioff.records(path))


@needs_corpus
def test_dask_distributed_workers_give_the_commands_records(published, tmp_path):
    bag = pytest.importorskip("dask.bag")
    distributed = pytest.importorskip("distributed")
    cards, want = published
    archives = sorted(str(p) for p in cards.rglob("*.zip"))
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, \
            distributed.Client(cluster):
        lines = bag.from_sequence(archives, npartitions=4).map(records_of_archive).flatten()
        lines.map(json.dumps, ensure_ascii=False).to_textfiles(str(tmp_path / "*.jsonl"))
    got = [json.loads(line)
           for part in sorted(tmp_path.glob("*.jsonl"), key=lambda p: int(p.stem))
           for line in part.read_text(encoding="utf-8").splitlines()]
    assert got == want


@needs_corpus
def test_spark_binary_files_map_in_pandas_to_parquet_give_the_commands_records(published,
                                                                                 tmp_path):
    pytest.importorskip("pandas")
    pytest.importorskip("pyarrow")
    sql = pytest.importorskip("pyspark.sql")
    cards, want = published

    # Defined here, so that Spark's workers get it by value, not by a
    # module they cannot import.
    def convert_batches(batches):
        import pandas

        for batch in batches:
            rows = []
            for path, content in zip(batch["path"], batch["content"]):
                local = path[len("file:"):] if path.startswith("file:") else path
                for record in furioff.records(content, name=local):
                    rows.append({"path": local, "member": record["member"],
                                 "title": record["title"], "author": record["author"],
                                 "text": record["text"],
                                 "record": json.dumps(record, ensure_ascii=False)})
            yield pandas.DataFrame(rows, columns=["path", "member", "title", "author", "text",
                                                  "record"])

    # Its Python workers run this interpreter, with what it has installed.
    os.environ["PYSPARK_PYTHON"] = sys.executable
    spark = (sql.SparkSession.builder.master("local[2]").appName("furioff-test")
             .config("spark.ui.enabled", "false")
             .config("spark.pyspark.python", sys.executable)
             .config("spark.sql.execution.arrow.pyspark.enabled", "true")
             .getOrCreate())
    try:
        files = (spark.read.format("binaryFile").option("pathGlobFilter", "*.zip")
                 .option("recursiveFileLookup", "true").load(str(cards)))
        schema = "path string, member string, title string, author string, text string, record string"
        files.mapInPandas(convert_batches, schema).write.parquet(str(tmp_path / "texts.parquet"))
        rows = spark.read.parquet(str(tmp_path / "texts.parquet")).select("record").collect()
    finally:
        spark.stop()
    got = sorted((json.loads(r.record) for r in rows), key=lambda r: (r["path"], r["member"]))
    assert got == sorted(want, key=lambda r: (r["path"], r["member"]))


@needs_corpus
def test_hugging_face_datasets_map_on_worker_processes_gives_the_commands_records(published):
    datasets = pytest.importorskip("datasets")
    cards, want = published
    archives = sorted(str(p) for p in cards.rglob("*.zip"))
    table = datasets.Dataset.from_dict(
        {"path": archives, "content": [pathlib.Path(p).read_bytes() for p in archives]})

    def convert(batch):
        out = {"record": []}
        for path, content in zip(batch["path"], batch["content"]):
            out["record"] += [json.dumps(r, ensure_ascii=False)
                              for r in furioff.records(content, name=path)]
        return out

    texts = table.map(convert, batched=True, batch_size=4, num_proc=2,
                      remove_columns=["path", "content"])
    assert [json.loads(r) for r in texts["record"]] == want
