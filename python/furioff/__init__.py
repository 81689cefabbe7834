"""Aozora Bunko texts as plain text, exact or clean, from Python.

Two converters, the same bytes as the two commands:

- :func:`strip` is ``furioff``: the ruby markup out of a Shift_JIS text,
  nothing else changed.
- :func:`plain` is ``furioff-plain``: plain UTF-8 text with every note gone
  and character references resolved; :func:`plain_record` gives the record
  ``furioff-plain --jsonl`` writes (title, author, colophon, readings,
  warnings); :func:`records` gives them over a file, a folder or a ZIP.

Every conversion releases the GIL and reads its input through the buffer
protocol (``bytes``, ``bytearray``, ``memoryview``, ``mmap``) without a
copy; the ``str`` or ``bytes`` it returns is made in one copy, the only
part done with the GIL held.  A thread that has converted a big text (its
output 4 MiB or more) keeps that memory for its next, up to 64 MiB.  Nothing is started at import: the module is safe to fork, and its
functions pickle by reference, as Dask and Spark workers need.

>>> import furioff
>>> furioff.plain("漢字《かんじ》です".encode("cp932"))
'漢字です'
"""

from __future__ import annotations

import json
import os
import tempfile
from typing import Any, Dict, Iterator, List, Optional

from . import _furioff
from ._furioff import EncodingError, Error

__all__ = [
    "Converter",
    "EncodingError",
    "Error",
    "Stripper",
    "__version__",
    "plain",
    "plain_record",
    "plain_utf8",
    "records",
    "strip",
]

__version__: str = _furioff.version

_RUBY = {"drop": 0, "paren": 1, "reading": 2, "spans": 3}
_GAIJI = {"keep": 0, "geta": 1, "drop": 2}
_ENCODING = {
    "auto": 0,
    "sjis": 1,
    "shift_jis": 1,
    "cp932": 1,
    "utf-8": 2,
    "utf8": 2,
    "utf-16": 3,
    "utf16": 3,
}
_ERRORS = ("raise", "skip")


def _choice(name: str, value: Any, choices: Dict[str, int]) -> int:
    if not isinstance(value, str) or value.lower() not in choices:
        raise ValueError(
            "%s=%r: it must be one of %s" % (name, value, ", ".join(repr(c) for c in choices))
        )
    return choices[value.lower()]


def _options(body: bool, ruby: str, gaiji: str, crlf: bool, encoding: str) -> tuple:
    return (
        bool(body),
        bool(crlf),
        _choice("ruby", ruby, _RUBY),
        _choice("gaiji", gaiji, _GAIJI),
        _choice("encoding", encoding, _ENCODING),
    )


def strip(data) -> bytes:
    """``furioff``'s bytes: the ruby markup out of a Shift_JIS text.

    ``｜`` goes; ``《…》`` and ``［…］`` go with their brackets, their ASCII
    bytes and line ends stay; the encoding is not converted.

    >>> furioff.strip("漢字《かんじ》".encode("cp932")).decode("cp932")
    '漢字'
    """
    return _furioff.strip(data)


def plain(
    data,
    *,
    body: bool = False,
    ruby: str = "drop",
    gaiji: str = "keep",
    crlf: bool = False,
    encoding: str = "auto",
) -> str:
    """``furioff-plain``'s text: plain text with every note gone.

    ``data`` is a whole text in Shift_JIS, UTF-8 or UTF-16 (``encoding``:
    ``"auto"`` tells it from its bytes, as the command does).  ``body``
    leaves out the header's legend and the colophon; ``ruby`` is
    ``"drop"``, ``"paren"`` (``東京駅（とうきょうえき）``), ``"reading"`` (the
    reading in its base's place) or ``"spans"`` (marked with U+FFF9 base
    U+FFFA reading U+FFFB); ``gaiji`` what stands for a reference that
    names no code: ``"keep"`` (※), ``"geta"`` (〓) or ``"drop"``.

    Raises :class:`EncodingError` for a text that cannot be in the
    encoding it was read as.

    >>> furioff.plain("東京駅《とうきょうえき》".encode("cp932"), ruby="paren")
    '東京駅（とうきょうえき）'
    """
    return _furioff.plain(data, _options(body, ruby, gaiji, crlf, encoding), True)


def plain_utf8(
    data,
    *,
    body: bool = False,
    ruby: str = "drop",
    gaiji: str = "keep",
    crlf: bool = False,
    encoding: str = "auto",
) -> bytes:
    """:func:`plain`'s text as its UTF-8 bytes, the command's output.

    For what takes UTF-8 as it is (a file, Arrow and Parquet strings):
    no ``str`` to make, whose one copy holds the GIL.

    >>> furioff.plain_utf8("漢字《かんじ》".encode("cp932")).decode()
    '漢字'
    """
    return _furioff.plain(data, _options(body, ruby, gaiji, crlf, encoding), False)


def plain_record(
    data,
    *,
    name: Optional[str] = None,
    member: Optional[str] = None,
    body: bool = False,
    ruby: str = "drop",
    gaiji: str = "keep",
    crlf: bool = False,
    encoding: str = "auto",
) -> Dict[str, Any]:
    """The record ``furioff-plain --jsonl`` writes of one text, as a dict.

    ``name`` is the text's path (``path``; ``card`` and ``work`` are read
    from it), ``member`` its name in an archive.  The fields: ``title``,
    ``subtitle``, ``author``, ``original_title``, ``translator``,
    ``editor``, ``roles``, ``header``, ``colophon``, ``warnings`` (dicts of
    ``line``, ``kind``, ``message``), ``ruby`` (with ``ruby="spans"``, a
    list of ``[start, length, reading]`` over ``text`` in code points) and
    ``text``.

    >>> r = furioff.plain_record("題\\n作者\\n\\n本文《ほんぶん》\\n".encode("cp932"), ruby="spans")
    >>> r["title"], r["author"], r["ruby"]
    ('題', '作者', [[6, 2, 'ほんぶん']])
    """
    record = _record_of(*_furioff.plain_record(
        data, name if name is not None else "", member, _options(body, ruby, gaiji, crlf, encoding)
    ))
    if name is None:
        record["path"] = None
    return record


def records(
    source,
    *,
    name: Optional[str] = None,
    jobs: int = 1,
    errors: str = "raise",
    body: bool = False,
    ruby: str = "drop",
    gaiji: str = "keep",
    crlf: bool = False,
    encoding: str = "auto",
) -> Iterator[Dict[str, Any]]:
    """The records of every text of a file, a folder or a ZIP archive.

    ``source`` is a path (a ``.txt``, a ``.zip``, or a folder walked for
    both, as ``furioff-plain`` walks it), or a ZIP archive's bytes, whose
    records have ``name`` as their ``path`` (and their ``card`` and
    ``work`` from it), or ``None``.  The
    records come in the command's order, converted on ``jobs`` threads.
    A text that fails raises :class:`Error` with the command's message
    (``errors="raise"``), or is left out, its message in the ``warnings``
    module (``errors="skip"``).

    >>> for r in furioff.records("cards/000879", jobs=4):  # doctest: +SKIP
    ...     print(r["title"], len(r["text"]))
    """
    if errors not in _ERRORS:
        raise ValueError("errors=%r: it must be one of 'raise', 'skip'" % (errors,))
    if not isinstance(jobs, int) or isinstance(jobs, bool) or jobs < 1:
        raise ValueError("jobs=%r: it must be a whole number of 1 or more" % (jobs,))
    options = _options(body, ruby, gaiji, crlf, encoding)
    if isinstance(source, (str, os.PathLike)):
        if name is not None:
            raise ValueError("name= is for an archive's bytes; a path names itself")
        yield from _records_of(os.fsencode(source), jobs, errors, options, None)
        return
    with memoryview(source) as view, tempfile.TemporaryDirectory(prefix="furioff-") as folder:
        archive = os.path.join(folder, "archive.zip")
        with open(archive, "wb") as out:
            out.write(view)
        yield from _records_of(os.fsencode(archive), jobs, errors, options, (name,))


def _record_of(head, text: Optional[str]) -> Dict[str, Any]:
    # The text comes apart from the rest of the record, as a str made
    # without json.loads; it is the record's last key.  The rest comes
    # read already, or as bytes where it holds what only json.loads reads.
    record = head if type(head) is dict else json.loads(head)
    if text is not None:
        record["text"] = text
    return record


def _records_of(path: bytes, jobs: int, errors: str, options: tuple,
                named: Optional[tuple]) -> Iterator[Dict[str, Any]]:
    run = _furioff.records_start(path, jobs, options)
    # The command says a text's warnings after its record, which holds them
    # already; what else it says is a failure.
    said: List[Dict[str, Any]] = []
    while True:
        item = _furioff.records_next(run)
        if item is None:
            return
        is_line, text = item
        if is_line:
            record = _record_of(*text)
            said = list(record["warnings"])
            if named is not None:
                record["path"] = named[0]
                record["card"], record["work"] = (
                    _furioff.library_ids(named[0]) if named[0] is not None else (None, None))
            yield record
            continue
        known = next((w for w in said if text.endswith(": " + w["message"])
                      and (w["line"] == 0 or (":%d: " % w["line"]) in text)), None)
        if known is not None:
            said.remove(known)
        elif errors == "raise":
            raise Error(text)
        else:
            import warnings

            warnings.warn(text, RuntimeWarning, stacklevel=2)


class Converter:
    """``furioff-plain`` for a text that comes in pieces, in constant memory.

    ``feed()`` returns the text's whole lines so far, ``finish()`` the rest;
    the pieces joined are :func:`plain`'s text, however the input is cut.
    After ``finish()`` the converter takes another text.  One thread at a
    time: a second caller while one converts gets a ``RuntimeError``.

    >>> c = furioff.Converter(ruby="paren")
    >>> c.feed("漢字《かん".encode("cp932")) + c.feed("じ》\\n".encode("cp932")) + c.finish()
    '漢字（かんじ）\\n'
    """

    __slots__ = ("_options", "_state", "_fed")

    def __init__(self, *, body: bool = False, ruby: str = "drop", gaiji: str = "keep",
                 crlf: bool = False, encoding: str = "auto") -> None:
        self._options = dict(body=body, ruby=ruby, gaiji=gaiji, crlf=crlf, encoding=encoding)
        self._state = _furioff.converter_new(_options(body, ruby, gaiji, crlf, encoding))
        self._fed = False

    def feed(self, chunk) -> str:
        """Takes the text's next bytes; returns its whole lines so far."""
        self._fed = True
        return _furioff.converter_feed(self._state, chunk)

    def finish(self) -> str:
        """The end of the text: returns the rest of it.

        Raises :class:`EncodingError` where the text cannot be in the
        encoding it was read as."""
        self._fed = False
        return _furioff.converter_finish(self._state)

    def reset(self) -> None:
        """Drops the text begun, ready for another."""
        self._fed = False
        _furioff.converter_reset(self._state)

    @property
    def warnings(self) -> List[Dict[str, Any]]:
        """What the command would say of the last text finished."""
        return [dict(line=line, kind=kind, message=message)
                for line, kind, message in _furioff.converter_warnings(self._state)]

    def __reduce__(self):
        if self._fed:
            raise TypeError("a Converter in the middle of a text cannot be pickled")
        return (_converter_of, (self._options,))


def _converter_of(options: Dict[str, Any]) -> Converter:
    return Converter(**options)


class Stripper:
    """``furioff`` for a text that comes in pieces, in constant memory.

    >>> s = furioff.Stripper()
    >>> (s.feed("漢字《かん".encode("cp932")) + s.feed("じ》".encode("cp932")) + s.finish()).decode("cp932")
    '漢字'
    """

    __slots__ = ("_state", "_fed")

    def __init__(self) -> None:
        self._state = _furioff.stripper_new()
        self._fed = False

    def feed(self, chunk) -> bytes:
        """Takes the text's next bytes; returns what can be written so far."""
        self._fed = True
        return _furioff.stripper_feed(self._state, chunk)

    def finish(self) -> bytes:
        """The end of the text: returns the rest; ready for another."""
        self._fed = False
        return _furioff.stripper_finish(self._state)

    def __reduce__(self):
        if self._fed:
            raise TypeError("a Stripper in the middle of a text cannot be pickled")
        return (Stripper, ())

