"""The Python module against the commands: the same bytes, the same records,
whatever the buffer, the chunks, the threads or the processes.

Run by ctest with the module built in the tree (PYTHONPATH), FURIOFF and
FURIOFF_PLAIN naming the commands, FURIOFF_CORPUS the corpus (tests that
need it skip without it)."""

import ast
import inspect
import json
import mmap
import multiprocessing
import os
import pathlib
import pickle
import random
import subprocess
import sys
import zipfile

import pytest

import furioff

PLAIN = os.environ.get("FURIOFF_PLAIN", "furioff-plain")
STRIP = os.environ.get("FURIOFF", "furioff")
CORPUS = os.environ.get("FURIOFF_CORPUS", "")
TEXTS = sorted(pathlib.Path(CORPUS).rglob("*.txt")) if CORPUS and os.path.isdir(CORPUS) else []
needs_corpus = pytest.mark.skipif(not TEXTS, reason="no corpus (FURIOFF_CORPUS)")

SAMPLE = "題名\n作者\n\n漢字《かんじ》と｜東京駅《とうきょうえき》、※［＃「口＋亞」、第3水準1-15-8］然。\n".encode("cp932")


def command(*args, data=None):
    return subprocess.run([PLAIN, *args], input=data, capture_output=True, check=False)


OPTION_SETS = [
    {},
    {"ruby": "paren"},
    {"ruby": "reading", "body": True},
    {"ruby": "spans", "gaiji": "geta", "crlf": True},
]


def as_flags(options):
    flags = []
    for key, value in options.items():
        if value is True:
            flags.append("--" + key)
        elif key == "encoding":
            flags.append("--from=" + value)
        else:
            flags.append("--%s=%s" % (key, value))
    return flags


@needs_corpus
@pytest.mark.parametrize("options", OPTION_SETS, ids=lambda o: ",".join(o) or "defaults")
def test_every_corpus_text_gives_the_commands_text(options):
    for path in TEXTS:
        want = command(*as_flags(options), str(path)).stdout.decode("utf-8")
        assert furioff.plain(path.read_bytes(), **options) == want, path


@needs_corpus
def test_every_corpus_text_gives_furiofs_bytes():
    for path in TEXTS:
        want = subprocess.run([STRIP, str(path)], capture_output=True, check=True).stdout
        assert furioff.strip(path.read_bytes()) == want, path


@needs_corpus
# A record's text comes apart from its head: whole, cut to its body, its
# readings taken out, or both.
@pytest.mark.parametrize("options", OPTION_SETS[:3:2] + OPTION_SETS[3:] + [
    {"ruby": "spans", "body": True}], ids=["defaults", "reading-body", "spans", "spans-body"])
def test_records_are_the_commands_jsonl_on_any_number_of_threads(options):
    want = [json.loads(l) for l in command("--jsonl", *as_flags(options), CORPUS).stdout.splitlines()]
    assert len(want) == len(TEXTS)
    for jobs in (1, 4):
        assert list(furioff.records(CORPUS, jobs=jobs, **options)) == want


@needs_corpus
def test_a_record_of_bytes_is_the_commands_record_of_the_file():
    path = TEXTS[0]
    want = json.loads(command("--jsonl", "--ruby=spans", str(path)).stdout)
    assert furioff.plain_record(path.read_bytes(), name=str(path), ruby="spans") == want
    assert furioff.plain_record(path.read_bytes())["path"] is None


@needs_corpus
def test_records_of_a_zip_by_path_and_by_bytes(tmp_path):
    archive = tmp_path / "texts.zip"
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
        for path in TEXTS[:3]:
            z.write(path, path.name)
    want = [json.loads(l) for l in command("--jsonl", str(archive)).stdout.splitlines()]
    assert [r["member"] for r in want] == [p.name for p in TEXTS[:3]]
    assert list(furioff.records(str(archive))) == want
    from_bytes = list(furioff.records(archive.read_bytes()))
    assert [r["path"] for r in from_bytes] == [None] * 3
    assert [r["text"] for r in from_bytes] == [r["text"] for r in want]
    # Named, the bytes' records read the library's ids from the name.
    named = next(furioff.records(archive.read_bytes(), name="cards/000879/files/127_ruby_150.zip"))
    assert (named["path"], named["card"], named["work"]) == (
        "cards/000879/files/127_ruby_150.zip", "cards/000879", 127)
    with pytest.raises(ValueError):
        next(furioff.records(str(archive), name="x.zip"))


def chunks(data, rng):
    at = 0
    while at < len(data):
        n = rng.choice([1, 2, 3, 7, 64, 4096, 70000])
        yield data[at:at + n]
        at += n


@pytest.mark.parametrize("seed", range(3))
def test_the_streaming_classes_give_the_same_whatever_the_chunks(seed):
    rng = random.Random(seed)
    texts = [p.read_bytes() for p in TEXTS[:6]] or [SAMPLE * 500]
    converter = furioff.Converter(ruby="paren")
    stripper = furioff.Stripper()
    for data in texts:
        got = "".join(converter.feed(c) for c in chunks(data, rng)) + converter.finish()
        assert got == furioff.plain(data, ruby="paren")
        got = b"".join(stripper.feed(c) for c in chunks(data, rng)) + stripper.finish()
        assert got == furioff.strip(data)


def test_every_buffer_kind_is_read(tmp_path):
    want = furioff.plain(SAMPLE)
    file = tmp_path / "t.txt"
    file.write_bytes(SAMPLE)
    with open(file, "rb") as f, mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as m:
        assert furioff.plain(m) == want
    for data in (SAMPLE, bytearray(SAMPLE), memoryview(SAMPLE), memoryview(b"xx" + SAMPLE)[2:]):
        assert furioff.plain(data) == want
        assert furioff.strip(data) == furioff.strip(SAMPLE)
    with pytest.raises(TypeError):
        furioff.plain(SAMPLE.decode("cp932"))
    with pytest.raises(BufferError):
        furioff.plain(memoryview(SAMPLE)[::2])


# A str's width is that of its widest character: one of a greater width
# compares unequal to the same characters made by Python.  Each line is
# also repeated past the size whose str is written without the GIL.
WIDTHS = ["ascii\n", "caf\u00e9\n", "\u304b\u306a\n", "\u00e9\U00020b9f\n",
          "\U000fffff\u3042\U0010fffd\n"]


@pytest.mark.parametrize("line", WIDTHS, ids=["ascii", "latin-1", "bmp", "astral", "planes-15-16"])
@pytest.mark.parametrize("times", [1, 100000], ids=["short", "long"])
def test_a_str_is_as_wide_as_its_widest_character(line, times, tmp_path):
    want = line * times
    data = want.encode("utf-8")
    file = tmp_path / "t.txt"
    file.write_bytes(data)
    converter = furioff.Converter(encoding="utf-8")
    streamed = converter.feed(data) + converter.finish()
    record = furioff.plain_record(data, encoding="utf-8")
    listed = [r["text"] for r in furioff.records(str(file), encoding="utf-8")]
    for got in (furioff.plain(data, encoding="utf-8"), streamed, record["text"], *listed):
        assert got == want
        assert sys.getsizeof(got) == sys.getsizeof(want)
        assert hash(got) == hash(want)


# A record's head is read by the module's own reader where it can, and
# left to json.loads where it holds what that reader does not take: either
# way the objects are json.loads's.
HEADS_READ = [
    b'{"a":1,"b":[true,false,null],"c":{},"d":[],"e":-0,"f":-123456789012345678}',
    ' { "書名" : "後明け　𠮟" , "x" : [ 1 , [ 2 , { } ] ] } '.encode(),
    rb'"\"\\\/\b\f\n\r\t\u0000\u00e9\u3042\ud842\udfb7 and after"',
    b'"\x7f raw DEL and ' + "あ".encode() + b'"',
    b'{"dup":1,"dup":2}',
    b"[" * 64 + b"]" * 64,
    b'{"qxy":1,"qx\\u0079":2,"qx":5,"' + b"k" * 33 + b'":3,"' + b"k" * 32 + b'":4}',
]
HEADS_LEFT = [
    b"1.5", b"1e3", b"1234567890123456789", b"01", b"-", b"tru", b"nul",
    rb'"\ud842 alone"', rb'"\udfb7"', rb'"\ud842\u0041"', rb'"\x"', rb'"\u12G4"',
    b'"a\tb"', b'"cut', b'{"a" 1}', b'{"a":1,}', b"[1,]", b"[1 2]", b"{1:2}", b"",
    b"[" * 65 + b"]" * 65, b'"\xff\xfe"', b'"\xe3\x81"', b"{} x",
]


@pytest.mark.parametrize("head", HEADS_READ)
def test_a_head_it_reads_gives_what_json_loads_gives(head):
    read, objects = furioff._furioff.json_objects(head)
    assert read
    assert objects == json.loads(head)
    assert json.dumps(objects) == json.dumps(json.loads(head))


def test_heads_read_again_give_the_same_and_one_str_a_key():
    # The second time round each key without escapes comes from what the
    # first made: the same objects as json.loads gives, a key one interned
    # str.
    for _ in range(2):
        for head in HEADS_READ:
            read, objects = furioff._furioff.json_objects(head)
            assert read and objects == json.loads(head)
    first = furioff._furioff.json_objects(b'{"title":1}')[1]
    again = furioff._furioff.json_objects(b'{"title":2}')[1]
    assert next(iter(first)) is next(iter(again))


@pytest.mark.parametrize("head", HEADS_LEFT)
def test_a_head_it_does_not_read_is_left_to_json_loads(head):
    assert furioff._furioff.json_objects(head) == (False, None)


@pytest.mark.parametrize("option", ["ruby", "gaiji", "encoding"])
def test_an_option_value_it_does_not_know_is_a_value_error_naming_the_choices(option):
    with pytest.raises(ValueError, match="must be one of"):
        furioff.plain(SAMPLE, **{option: "x"})
    with pytest.raises(ValueError, match="must be one of"):
        furioff.Converter(**{option: "x"})
    with pytest.raises(ValueError):
        next(furioff.records(".", **{option: "x"}))


def test_a_text_in_no_encoding_raises_the_commands_message(tmp_path):
    data = "abc漢字".encode("utf-16-le") * 50
    file = tmp_path / "t.txt"
    file.write_bytes(data)
    said = command("--from=sjis", str(file)).stderr.decode()
    with pytest.raises(furioff.EncodingError) as e:
        furioff.plain(data, encoding="sjis")
    assert str(e.value) in said
    assert isinstance(e.value, ValueError) and isinstance(e.value, furioff.Error)
    with pytest.raises(furioff.EncodingError):
        furioff.plain_record(data, encoding="sjis")


def test_a_failed_text_in_records_raises_or_is_skipped(tmp_path):
    (tmp_path / "a.txt").write_bytes(SAMPLE)
    (tmp_path / "b.txt").write_bytes(b"\0" * 100)
    with pytest.raises(furioff.Error, match="b.txt"):
        list(furioff.records(tmp_path, encoding="sjis"))
    with pytest.warns(RuntimeWarning, match="b.txt"):
        got = list(furioff.records(tmp_path, encoding="sjis", errors="skip"))
    assert [pathlib.Path(r["path"]).name for r in got] == ["a.txt"]


def test_an_iterator_left_unfinished_stops_its_run(tmp_path):
    for i in range(300):
        (tmp_path / ("%03d.txt" % i)).write_bytes(SAMPLE)
    run = furioff.records(tmp_path, jobs=4)
    assert next(run)["text"]
    run.close()  # the run's thread is stopped and joined, not left waiting


def test_functions_and_fresh_converters_pickle():
    for f in (furioff.plain, furioff.strip, furioff.plain_record, furioff.records):
        assert pickle.loads(pickle.dumps(f)) is f
    c = pickle.loads(pickle.dumps(furioff.Converter(ruby="reading")))
    assert c.feed(SAMPLE) + c.finish() == furioff.plain(SAMPLE, ruby="reading")
    c.feed(SAMPLE[:5])
    with pytest.raises(TypeError):
        pickle.dumps(c)


def convert_one(data):
    return furioff.plain(data, ruby="paren")


@pytest.mark.parametrize("method", ["fork", "spawn"])
def test_worker_processes_give_the_same(method):
    texts = [p.read_bytes() for p in TEXTS[:4]] or [SAMPLE] * 4
    with multiprocessing.get_context(method).Pool(2) as pool:
        assert pool.map(convert_one, texts) == [convert_one(t) for t in texts]


def test_the_stubs_match_the_module():
    stub = ast.parse(pathlib.Path(furioff.__file__).with_suffix(".pyi").read_text())
    stubbed = {}
    for node in stub.body:
        if isinstance(node, ast.FunctionDef):
            stubbed[node.name] = node
        elif isinstance(node, ast.ClassDef):
            stubbed[node.name] = node
            for item in node.body:
                if isinstance(item, ast.FunctionDef):
                    stubbed[node.name + "." + item.name] = item

    def names(fn):
        a = fn.args
        return [x.arg for x in a.posonlyargs + a.args + a.kwonlyargs]

    for name in furioff.__all__:
        assert name in stubbed or name == "__version__", name
        obj = getattr(furioff, name)
        if inspect.isfunction(obj):
            assert names(stubbed[name]) == list(inspect.signature(obj).parameters), name
        elif inspect.isclass(obj) and not issubclass(obj, BaseException):
            for member, value in vars(obj).items():
                if inspect.isfunction(value) and (not member.startswith("_") or member == "__init__"):
                    want = list(inspect.signature(value).parameters)
                    assert names(stubbed[name + "." + member]) == want, (name, member)


def test_every_public_name_has_a_docstring_with_an_example():
    for name in ("strip", "plain", "plain_record", "Converter", "Stripper", "records"):
        assert ">>>" in (getattr(furioff, name).__doc__ or ""), name
