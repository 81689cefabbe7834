#!/usr/bin/env bash
# furioff-plain over ZIP archives made here: texts read as if unzipped,
# and each way an archive can be hostile or damaged refused for the member
# it is about, with status 1, nothing written outside the output folder.
#
# usage: zip_test.sh PROGRAM [ARG...]
# The words are the command that runs furioff-plain, so that an emulator
# can stand in front of it.  A build that reads no ZIP archives is checked
# for its refusal, and the rest is skipped (status 77).
set -u
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v python3 >/dev/null; then
  echo "skipped: the archives are made with python3, which is not here"
  exit 77
fi
# shellcheck source=program_harness.sh
source "$here/program_harness.sh"

# Whether every file below folder $1 is one of the rest, by path.
only_files() {
  local dir=$1
  shift
  local want=""
  [ $# -gt 0 ] && want=$(printf '%s\n' "$@" | LC_ALL=C sort | tr '\n' ' ')
  [ "$(cd "$dir" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ')" = "$want" ]
}

cp "$here/../examples/sample.txt" a.txt
printf '\x8a\xbf\x8e\x9a\x81\x73\x82\xa9\x82\xf1\x82\xb6\x81\x74\r\n' >b.txt # 漢字《かんじ》
"${prog[@]}" a.txt >a.want && "${prog[@]}" b.txt >b.want || exit 2

# The archives, each made the way it is named.
python3 - <<'PY' || exit 2
import stat, struct, zipfile
a = open('a.txt', 'rb').read()
b = open('b.txt', 'rb').read()

def make(name, members, method=zipfile.ZIP_DEFLATED):
    with zipfile.ZipFile(name, 'w', method) as z:
        for member, data in members:
            z.writestr(member, data)

class cp932_name(zipfile.ZipInfo):
    """A member whose name is stored in code page 932, as Japanese tools do."""
    __slots__ = ()
    def _encodeFilenameFlags(self):
        return self.filename.encode('cp932'), self.flag_bits

make('one.zip', [('any-name.txt', a), ('fig.png', b'\x89PNG')])
# Its comment holds an end record of an empty archive, whose own comment
# length does not reach the end: a reader must not take it for the
# archive's.
with zipfile.ZipFile('commented.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('any-name.txt', a)
    z.comment = b'PK\x05\x06' + b'\0' * 18 + b'tail'
make('two.zip', [('a.txt', a), ('sub/b.txt', b), ('readme.html', b'<p>')])
make('hostile.zip', [('a.txt', a), ('../escaped.txt', b), ('/tmp/absolute.txt', b),
                     ('sub/../../up.txt', b), ('C:/drive.txt', b), ('ok\\b.txt', b)])
link = zipfile.ZipInfo('link.txt')
link.create_system = 3
link.external_attr = (stat.S_IFLNK | 0o777) << 16
with zipfile.ZipFile('link.zip', 'w') as z:
    z.writestr(link, '/etc/passwd')
    z.writestr('a.txt', a)
make('bomb.zip', [('zeros.txt', b'\0' * (64 << 20))])
make('images.zip', [('fig.png', b'\x89PNG')])
with zipfile.ZipFile('names.zip', 'w') as z:
    z.writestr(cp932_name('雨.txt'), a)
    z.writestr('風.txt', b)  # stored as UTF-8, and marked so
class raw_name(zipfile.ZipInfo):
    """A member whose name is stored as the bytes given, flagged as given
    (0x800: UTF-8), NULs and all."""
    __slots__ = ('raw', 'flags')
    def __init__(self, raw, flags=0):
        super().__init__('placeholder')
        self.raw, self.flags = raw, flags
    def _encodeFilenameFlags(self):
        return self.raw, self.flags

def make_raw(name, members):
    with zipfile.ZipFile(name, 'w') as z:
        for info, data in members:
            z.writestr(info, data)

# 表 and 能 end in 5C, the byte of \; 蠅男 in Shift_JIS is valid UTF-8
# (E5 A2 92 6A), told apart by the other names, or by the flag.
make_raw('sjis5c.zip', [(raw_name('年表.txt'.encode('cp932')), a), (raw_name('能.txt'.encode('cp932')), b)])
make_raw('haeotoko.zip', [(raw_name('蠅男.txt'.encode('cp932')), a), (raw_name('雨.txt'.encode('cp932')), b)])
make_raw('flagged.zip', [(raw_name('蠅男.txt'.encode('cp932'), 0x800), a), (raw_name(b'b.txt'), b)])
make_raw('nulbyte.zip', [(raw_name(b'a.txt\0/../x.txt'), a), (raw_name(b'a.txt'), b)])
make_raw('long.zip', [(raw_name(b'd/' * 3000 + b'x.txt'), a), (raw_name(b'b.txt'), b)])
# A stored member with one byte of its text changed: its checksum fails.
make('stored.zip', [('a.txt', a)], zipfile.ZIP_STORED)
data = bytearray(open('stored.zip', 'rb').read())
data[data.index(a[:16]) + 20] ^= 1
open('checksum.zip', 'wb').write(data)
# A deflated member whose compressed bytes are spoilt.
make('good.zip', [('a.txt', a * 20)])
data = bytearray(open('good.zip', 'rb').read())
for i in range(40, 70):
    data[i] ^= 0x55
open('inflate.zip', 'wb').write(data)
# Half an archive: no central directory.
data = open('good.zip', 'rb').read()
open('truncated.zip', 'wb').write(data[:len(data) // 2])
# A member that gives more than it declares, in both of its headers.
data = bytearray(open('good.zip', 'rb').read())
struct.pack_into('<I', data, 22, 100)
struct.pack_into('<I', data, data.index(b'PK\x01\x02') + 24, 100)
open('liar.zip', 'wb').write(data)
# And one that gives less.
data = bytearray(open('good.zip', 'rb').read())
size = struct.unpack_from('<I', data, 22)[0] + 100
struct.pack_into('<I', data, 22, size)
struct.pack_into('<I', data, data.index(b'PK\x01\x02') + 24, size)
open('short.zip', 'wb').write(data)
open('text.zip', 'wb').write(a)  # a text, named as an archive

def by_hand(name, members, shared=1, order=None):
    """A stored archive written record by record: MEMBERS are (name, data,
    kind), kind '' for plain, 'zip64' for sizes given in a ZIP64 field,
    'marked' for sizes marked as ZIP64's with no field, 'fifo' for a Unix
    FIFO, 'local:NAME' for another name in its local header; the last
    member's directory entry is written SHARED times, all at its one local
    header; ORDER, the directory's order of the members."""
    import zlib
    out, entries = bytearray(), []
    for member, data, kind in members:
        crc, raw = zlib.crc32(data), member.encode()
        local = kind[6:].encode() if kind.startswith('local:') else raw
        offset = len(out)
        out += struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, 0, 0, 0, 0, crc, len(data), len(data),
                           len(local), 0) + local + data
        size = 0xFFFFFFFF if kind in ('zip64', 'marked') else len(data)
        extra = struct.pack('<HHQQ', 1, 16, len(data), len(data)) if kind == 'zip64' else b''
        mode = (stat.S_IFIFO | 0o644) << 16 if kind == 'fifo' else 0
        entries.append((raw, crc, size, extra, offset, mode))
    entries += [entries[-1]] * (shared - 1)
    if order:
        entries = [entries[i] for i in order]
    start = len(out)
    for i, (raw, crc, size, extra, offset, mode) in enumerate(entries):
        if i >= len(members):
            raw = b'%05d.txt' % i
        out += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 0x0314 if mode else 20, 20, 0, 0, 0, 0,
                           crc, size, size, len(raw), len(extra), 0, 0, 0, mode, offset) + raw + extra
    out += struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, len(entries), len(entries),
                       len(out) - start, start, 0)
    open(name, 'wb').write(out)

# A method the build's own member reader leaves to libarchive, alone and
# beside a deflated member.
make('bzip2.zip', [('a.txt', a)], zipfile.ZIP_BZIP2)
with zipfile.ZipFile('mixed.zip', 'w') as z:
    z.writestr('a.txt', a, zipfile.ZIP_BZIP2)
    z.writestr('b.txt', b, zipfile.ZIP_DEFLATED)
make('trailing.zip', [('a.txt', a), ('b.txt', b)])
open('trailing.zip', 'ab').write(b'bytes a tool added')
by_hand('zip64.zip', [('a.txt', a, 'zip64'), ('b.txt', b, 'marked')])
by_hand('shared.zip', [('a.txt', a, '')], shared=2000)
# What only the central directory says: a name, a kind, an order.
by_hand('localname.zip', [('a.txt', a, 'local:other.txt'), ('b.txt', b, '')])
by_hand('fifo.zip', [('a.txt', a, 'fifo'), ('b.txt', b, '')])
by_hand('order.zip', [('first.txt', a, ''), ('second.txt', b, '')], order=[1, 0])
# Many texts, each its own, with an image between some of them.
with zipfile.ZipFile('many.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    for i in range(60):
        z.writestr(f'texts/t{i:02}.txt', b'line %d\r\n' % i + b)
        if i % 7 == 0:
            z.writestr(f'texts/fig{i:02}.png', b'\x89PNG')
PY
zip -q -P secret encrypted.zip a.txt b.txt 2>/dev/null || rm -f encrypted.zip

if ! "${prog[@]}" --version | grep -q 'ZIP archives read through'; then
  ok=yes; run one.zip >got.out; [ $? -eq 1 ] && [ ! -s got.out ] && grep -q 'reads no ZIP archives' got.err || ok=no
  check "a build without a ZIP reader refuses an archive, never reads it as a text"
  echo "skipped: the rest (this build reads no ZIP archives); $passed passed, $failed failed"
  [ $failed -eq 0 ] && exit 77
  exit 1
fi

ok=yes; run one.zip >got.out; [ $? -eq 0 ] && cmp -s got.out a.want && [ ! -s got.err ] || ok=no
check "an archive's one text to standard output, as if unzipped"
# The reader of our own finds the end record by its comment's length too
# (libarchive takes the one in the comment, an empty archive, and says so);
# the libarchive build lists such an archive with it.
if "${prog[@]}" --version | grep -q 'ZIP archives read through zlib\|deflated members by'; then
  ok=yes; run commented.zip >got.out; [ $? -eq 0 ] && cmp -s got.out a.want && [ ! -s got.err ] || ok=no
  check "an end record in the archive's comment is not taken for its own"
fi
# Members of a method the build's own reader does not read: libarchive's,
# where it is the reader, and the archive's other members with them; the
# zlib reader refuses them by name.
if "${prog[@]}" --version | grep -q 'ZIP archives read through libarchive'; then
  ok=yes; run -o out bzip2.zip mixed.zip; [ $? -eq 0 ] && [ ! -s got.err ] || ok=no
  only_files out bzip2.txt mixed/a.txt mixed/b.txt || ok=no
  cmp -s out/bzip2.txt a.want && cmp -s out/mixed/a.txt a.want && cmp -s out/mixed/b.txt b.want || ok=no
  check "bzip2 members read through libarchive, and a deflated member beside one"
else
  ok=yes; run -o out mixed.zip; [ $? -eq 1 ] && only_files out mixed/b.txt || ok=no
  grep -q 'mixed.zip(a.txt): compressed by a method this build does not read (12)' got.err || ok=no
  check "a bzip2 member refused by name, the deflated one beside it read"
fi
rm -rf out
ok=yes; run -o out one.zip two.zip b.txt; [ $? -eq 0 ] && [ ! -s got.err ] || ok=no
only_files out one.txt two/a.txt two/sub/b.txt b.txt || ok=no
cmp -s out/one.txt a.want && cmp -s out/two/a.txt a.want && cmp -s out/two/sub/b.txt b.want || ok=no
check "-o: one text named after its archive, several in a folder of its name"
rm -rf out
mkdir -p lib/x lib/y && cp one.zip lib/x/ && cp two.zip lib/y/ && cp b.txt lib/y/ && cp images.zip lib/
ok=yes; run -o out lib; [ $? -eq 1 ] || ok=no
only_files out x/one.txt y/two/a.txt y/two/sub/b.txt y/b.txt || ok=no
# (Windows writes its own separator into the names it is given.)
grep -qx 'furioff-plain: lib[/\\]images.zip: it holds no .txt; nothing written' got.err &&
  [ "$(wc -l <got.err)" -eq 1 ] || ok=no
check "a walk reads the archives it meets; one with no text is said"
rm -rf out lib
mkdir lib && cp one.zip lib/kokoro.zip && cp a.txt lib/kokoro.txt
ok=yes; run -o out lib; [ $? -eq 1 ] && [ ! -e out/kokoro.txt ] || ok=no
grep -q 'lib[/\\]kokoro.zip(any-name.txt): it and lib[/\\]kokoro.txt would both be written' got.err || ok=no
check "an archive's text and a text beside it onto one file: both refused"
rm -rf out lib
ok=yes
for jobs in 1 8; do
  rm -rf out
  run -j $jobs -o out many.zip; [ $? -eq 0 ] && [ ! -s got.err ] || ok=no
  for i in $(seq -w 0 59); do
    printf 'line %d\n漢字\n' "$((10#$i))" | cmp -s - "out/many/texts/t$i.txt" || ok=no
  done
  [ "$(find out -type f | wc -l)" -eq 60 ] || ok=no
done
rm -rf out
check "an archive of 60 texts: each member its own text, with one worker or eight"
ok=yes; run --jsonl two.zip one.zip >got.out; [ $? -eq 0 ] || ok=no
python3 -c '
import json, sys
rows = [json.loads(l) for l in open("got.out", encoding="utf-8")]
sys.exit([(r["path"], r["member"]) for r in rows] !=
         [("two.zip", "a.txt"), ("two.zip", "sub/b.txt"), ("one.zip", "any-name.txt")])' || ok=no
check "--jsonl: each record names its archive as given and its member, in the archive's order"

ok=yes; run -o out hostile.zip; [ $? -eq 1 ] || ok=no
only_files out hostile/a.txt hostile/ok/b.txt || ok=no
[ ! -e escaped.txt ] && [ ! -e out/escaped.txt ] && [ ! -e /tmp/absolute.txt ] && [ ! -e up.txt ] || ok=no
[ "$(grep -c 'not written$' got.err)" -eq 4 ] || ok=no
grep -q "hostile.zip(../escaped.txt): its path leads out of the archive's folder" got.err || ok=no
grep -q 'hostile.zip(/tmp/absolute.txt): an absolute path' got.err || ok=no
grep -q 'hostile.zip(C:/drive.txt): a path with a drive' got.err || ok=no
check "member paths that lead out are refused, each said; the rest written inside"
rm -rf out
ok=yes; run -o out link.zip; [ $? -eq 1 ] && only_files out link/a.txt || ok=no
grep -q 'link.zip(link.txt): a symbolic link in the archive; not followed' got.err || ok=no
check "a link in an archive is refused, not made or followed"
rm -rf out
ok=yes; run -o out bomb.zip; [ $? -eq 1 ] && only_files out || ok=no
grep -q 'bomb.zip(zeros.txt): .*100 times its size; refused as a ZIP bomb' got.err || ok=no
check "a member that would expand past 100 times its archive is refused unread"
ok=yes; run -o out names.zip; [ $? -eq 0 ] && only_files out names/雨.txt names/風.txt || ok=no
check "names in code page 932 and in UTF-8 both come out as UTF-8"
rm -rf out
ok=yes; run -o out sjis5c.zip haeotoko.zip flagged.zip; [ $? -eq 0 ] &&
  only_files out sjis5c/年表.txt sjis5c/能.txt haeotoko/蠅男.txt haeotoko/雨.txt flagged/墒j.txt flagged/b.txt &&
  cmp -s out/sjis5c/年表.txt a.want || ok=no
check "a name is decoded before it is split: a 5C second byte, the archive's other names, the UTF-8 flag"
rm -rf out
ok=yes; run -o out nulbyte.zip long.zip; [ $? -eq 1 ] && only_files out nulbyte/a.txt long/b.txt &&
  cmp -s out/nulbyte/a.txt b.want && grep -q "nulbyte.zip(.*): its name holds a NUL byte" got.err &&
  grep -q "long.zip(.*): its name is too long (6005 bytes)" got.err && [ ! -e out/long/d ] || ok=no
check "a name with a NUL, and one too long, are refused before anything is made of them"
rm -rf out
if [ -f encrypted.zip ]; then
  ok=yes; run -o out encrypted.zip; [ $? -eq 1 ] && only_files out || ok=no
  [ "$(grep -c ': encrypted; not read$' got.err)" -eq 2 ] || ok=no
  check "encrypted members are refused, each said"
else
  echo "left out: encrypted members (no zip program to make the archive)"
fi
ok=yes; run -o out trailing.zip zip64.zip; [ $? -eq 1 ] &&
  only_files out trailing/a.txt trailing/b.txt zip64/a.txt && cmp -s out/zip64/a.txt a.want &&
  grep -q "zip64.zip(b.txt): damaged: its sizes are marked as ZIP64's, but it has no ZIP64 field" got.err &&
  [ "$(wc -l <got.err)" -eq 1 ] || ok=no
check "bytes after the end record are passed over; sizes in a ZIP64 field read, a member without one refused alone"
rm -rf out
ok=yes; run -o out shared.zip; [ $? -eq 1 ] && only_files out &&
  grep -q "^furioff-plain: shared.zip: damaged: entries of its directory share one member's bytes" got.err || ok=no
check "2,000 entries of one member's bytes: the archive refused as a bomb"
rm -rf out
ok=yes; run -o out localname.zip fifo.zip; [ $? -eq 1 ] &&
  only_files out localname/a.txt localname/b.txt fifo/b.txt && cmp -s out/localname/a.txt a.want &&
  grep -q "fifo.zip(a.txt): not a regular file in the archive; not read" got.err || ok=no
run --jsonl order.zip >got.out && [ "$(grep -o '"member":"[^"]*"' got.out | tr '\n' ' ')" = '"member":"second.txt" "member":"first.txt" ' ] || ok=no
check "the central directory's names, kinds and order, in either reader"
rm -rf out
for damaged in checksum inflate liar short; do
  ok=yes; run -o out $damaged.zip b.txt; [ $? -eq 1 ] && only_files out b.txt || ok=no
  grep -q "^furioff-plain: $damaged.zip(a.txt): damaged: .*; not written$" got.err || ok=no
  [ "$(wc -l <got.err)" -eq 1 ] || ok=no
  check "$damaged.zip: a damaged member is said and nothing of it written; the rest is"
  rm -rf out
done
ok=yes; run --jsonl checksum.zip b.txt >got.out; [ $? -eq 1 ] && [ "$(wc -l <got.out)" -eq 1 ] || ok=no
grep -q '"path":"b.txt","member":null' got.out && grep -q 'checksum.zip(a.txt): left out' got.err || ok=no
check "--jsonl: a damaged member's line is left out"
for unreadable in truncated text; do
  ok=yes; run $unreadable.zip b.txt >got.out; [ $? -eq 1 ] && cmp -s got.out b.want || ok=no
  grep -q "^furioff-plain: $unreadable.zip: cannot be read as a ZIP archive (.*); not read$" got.err || ok=no
  check "$unreadable.zip: not an archive it can read, said; never decoded as a text"
done
ok=yes; run <one.zip >got.out; [ $? -eq 1 ] && [ ! -s got.out ] || ok=no
grep -qx 'furioff-plain: standard input: a ZIP archive, not a text; give it as a file ending in .zip' got.err || ok=no
cp one.zip archive.txt
run archive.txt b.txt >got.out; [ $? -eq 1 ] && cmp -s got.out b.want || ok=no
grep -q '^furioff-plain: archive.txt: a ZIP archive, not a text' got.err || ok=no
check "an archive on standard input or named as a text is refused, never decoded"

if [ $emulated = no ]; then
  cp one.zip self.zip
  ok=yes; run self.zip >>self.zip; [ $? -eq 1 ] && cmp -s self.zip one.zip || ok=no
  grep -q 'self.zip(any-name.txt): its archive is standard output' got.err || ok=no
  check "an archive that is standard output is not read into itself"
else
  echo "left out: an archive that is standard output (the emulator's files have no identity)"
fi

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
