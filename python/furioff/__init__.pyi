import mmap
import os
from typing import Any, Dict, Iterator, List, Literal, Optional, Union

_Buffer = Union[bytes, bytearray, memoryview, mmap.mmap]
_Ruby = Literal["drop", "paren", "reading", "spans"]
_Gaiji = Literal["keep", "geta", "drop"]
_Encoding = Literal["auto", "sjis", "shift_jis", "cp932", "utf-8", "utf8", "utf-16", "utf16"]

__version__: str

class Error(Exception): ...
class EncodingError(Error, ValueError): ...

def strip(data: _Buffer) -> bytes: ...
def plain(
    data: _Buffer,
    *,
    body: bool = ...,
    ruby: _Ruby = ...,
    gaiji: _Gaiji = ...,
    crlf: bool = ...,
    encoding: _Encoding = ...,
) -> str: ...
def plain_utf8(
    data: _Buffer,
    *,
    body: bool = ...,
    ruby: _Ruby = ...,
    gaiji: _Gaiji = ...,
    crlf: bool = ...,
    encoding: _Encoding = ...,
) -> bytes: ...
def plain_record(
    data: _Buffer,
    *,
    name: Optional[str] = ...,
    member: Optional[str] = ...,
    body: bool = ...,
    ruby: _Ruby = ...,
    gaiji: _Gaiji = ...,
    crlf: bool = ...,
    encoding: _Encoding = ...,
) -> Dict[str, Any]: ...
def records(
    source: Union[str, os.PathLike[str], _Buffer],
    *,
    name: Optional[str] = ...,
    jobs: int = ...,
    errors: Literal["raise", "skip"] = ...,
    body: bool = ...,
    ruby: _Ruby = ...,
    gaiji: _Gaiji = ...,
    crlf: bool = ...,
    encoding: _Encoding = ...,
) -> Iterator[Dict[str, Any]]: ...

class Converter:
    def __init__(
        self,
        *,
        body: bool = ...,
        ruby: _Ruby = ...,
        gaiji: _Gaiji = ...,
        crlf: bool = ...,
        encoding: _Encoding = ...,
    ) -> None: ...
    def feed(self, chunk: _Buffer) -> str: ...
    def finish(self) -> str: ...
    def reset(self) -> None: ...
    @property
    def warnings(self) -> List[Dict[str, Any]]: ...

class Stripper:
    def __init__(self) -> None: ...
    def feed(self, chunk: _Buffer) -> bytes: ...
    def finish(self) -> bytes: ...
