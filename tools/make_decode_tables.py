#!/usr/bin/env python3
"""Writes src/decoding/sjis_table_data.hpp, the decoding tables of furioff-plain,
as constants the compiler sees, so that the tables the converter works
from are made at compile time.

usage: make_decode_tables.py [OUTPUT]   (default: src/decoding/sjis_table_data.hpp beside this script)

Made from Python's own codecs, which share no code with the program:
- sjis_chars: each two-byte code as the texts are written.  Code page 932
  (Python's cp932, with its NEC and IBM extensions) where it assigns a
  character; its user-defined area (F040-F9FC) names no character, only
  private-use code points, so there and wherever code page 932 assigns
  nothing, JIS X 0213 (Python's shift_jis_2004); 0 where neither assigns.
- jisx0213_chars: each plane-row-cell of JIS X 0213 (Python's euc_jis_2004),
  for the character references that name one.
A code that stands for two code points (a kana with a combining mark) is
written as pair_flag | its index in char_pairs.
- accent_chars: the notation's accent decomposition, each ASCII letter
  followed by an accent sign, as the letter of Latin-1 and Latin
  Extended-A (U+00C0-U+017F) it stands for: the letter and the sign's
  combining mark composed by Python's unicodedata (NFC); the stroke on O
  and o, and s& for the sharp s, by hand; 0 where the pair stands for none.
- accent_ligatures: the two letters and & that stand for a ligature.
- named_chars: the descriptions that character references give in place
  of a code for a character Unicode has (※［＃小書き片仮名ヰ、…］), each
  as code page 932 bytes, sorted, with the character: made from Unicode's
  own names (Python's unicodedata) by the rules the texts name them by;
  see NAMED_RULES below.

tests/decode_tables_test.sh runs this script again and compares its output
with the file in the repository; the unit tests hold the tables to the C
library's iconv.
"""
import os
import sys
import unicodedata

PAIR_FLAG = 0x80000000

# The rows JIS X 0213 has in plane 2.  euc_jis_2004 also decodes the others,
# as JIS X 0212: those are no JIS X 0213 characters.
PLANE_2_ROWS = {1, 3, 4, 5, 8, 12, 13, 14, 15} | set(range(78, 95))

# Where the codec's JIS X 0213 mapping makes ASCII of a full-width
# character: 1-2-18 (0x81B0) is the full-width tilde, not "~".
OVERRIDES = {(1, 2, 18): "\uff5e"}


# The accent signs in the order of accent_signs in sjis_tables.hpp, with
# the combining mark each stands for ('/' has none: a stroke composes with
# no letter, so its letters are by hand).
ACCENT_SIGNS = [("'", "\u0301"), ("`", "\u0300"), ("^", "\u0302"), ("~", "\u0303"),
                (":", "\u0308"), ("&", "\u030a"), (",", "\u0327"), ("/", None),
                ("_", "\u0304")]
BY_HAND = {("O", "/"): "\u00d8", ("o", "/"): "\u00f8", ("s", "&"): "\u00df"}
LIGATURES = [("AE", "\u00c6"), ("ae", "\u00e6"), ("OE", "\u0152"), ("oe", "\u0153")]
LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"


def accent_char(letter, sign, mark):
    if (letter, sign) in BY_HAND:
        return ord(BY_HAND[(letter, sign)])
    if mark is None:
        return 0
    composed = unicodedata.normalize("NFC", letter + mark)
    if len(composed) == 1 and 0xC0 <= ord(composed) <= 0x17F:
        return ord(composed)
    return 0


# How the texts describe a character that has no code in their tables, and
# the Unicode names those descriptions stand for (X a character of the
# description; its name is looked up, so that each rule gives every
# character Unicode has of that kind, and no other):
# - 小書き片仮名X, 小書き平仮名X: KATAKANA/HIRAGANA LETTER SMALL <X's letter>
# - ローマ数字N (ASCII digits), ローマ数字N小文字 and 小文字ローマ数字N:
#   ROMAN NUMERAL <N>, SMALL ROMAN NUMERAL <N>
# - 丸X, 丸付きX: the CIRCLED character whose compatibility form is X (丸十
#   ㊉, 丸A大文字 Ⓐ, with 大文字 or 小文字 after a Latin letter)
# - 濁点付きKX, 半濁点付きKX, and the same with 小書き (K is 片仮名 or
#   平仮名): the kana, small where asked, and the combining voiced or
#   semi-voiced mark after it, where Unicode composes no one character
#   of the two (else the texts would give its code)
NUMBER_WORDS = {"ONE": 1, "TWO": 2, "THREE": 3, "FOUR": 4, "FIVE": 5, "SIX": 6,
                "SEVEN": 7, "EIGHT": 8, "NINE": 9, "TEN": 10, "ELEVEN": 11,
                "TWELVE": 12, "FIFTY": 50, "ONE HUNDRED": 100, "FIVE HUNDRED": 500,
                "ONE THOUSAND": 1000}
KANA_SCRIPTS = {"KATAKANA": "片仮名", "HIRAGANA": "平仮名"}
VOICED_MARKS = {"濁点付き": "\u3099", "半濁点付き": "\u309a"}


def unicode_names():
    for code in range(0x20, 0x30000):
        name = unicodedata.name(chr(code), None)
        if name is not None:
            yield chr(code), name


def named_chars():
    found = {}

    # Where two characters answer one description, the first (the lower
    # code point) is the one: 丸得 is ㊢'s compatibility form's and also the
    # emoji's; the texts mean the one their time had.
    # A description code page 932 cannot write is none a text gives.
    def add(description, text):
        try:
            found.setdefault(description.encode("cp932"), text)
        except UnicodeEncodeError:
            pass

    small_kana = {}
    for char, name in unicode_names():
        for script, jp in KANA_SCRIPTS.items():
            prefix = script + " LETTER SMALL "
            if name.startswith(prefix):
                full = unicodedata.lookup(script + " LETTER " + name[len(prefix):])
                add("小書き" + jp + full, char)
                small_kana[(jp, full)] = char
        for prefix, suffixes in (("ROMAN NUMERAL ", ("ローマ数字%d",)),
                                 ("SMALL ROMAN NUMERAL ", ("ローマ数字%d小文字", "小文字ローマ数字%d"))):
            if name.startswith(prefix) and name[len(prefix):] in NUMBER_WORDS:
                for pattern in suffixes:
                    add(pattern % NUMBER_WORDS[name[len(prefix):]], char)
        if name.startswith("CIRCLED "):
            plain = unicodedata.normalize("NFKC", char)
            if len(plain) != 1 or plain.isdigit():
                continue
            case = ""
            if name.startswith("CIRCLED LATIN CAPITAL LETTER "):
                case = "大文字"
            elif name.startswith("CIRCLED LATIN SMALL LETTER "):
                case = "小文字"
            elif "LATIN" in name or " ON BLACK" in name:
                continue
            for mark in ("丸", "丸付き"):
                add(mark + plain + case, char)
    for char, name in unicode_names():
        for script, jp in KANA_SCRIPTS.items():
            # A mark goes on a kana that has none (ぎ is voiced already).
            if (not name.startswith(script + " LETTER ") or " SMALL " in name
                    or unicodedata.decomposition(char)):
                continue
            for voiced, mark in VOICED_MARKS.items():
                if len(unicodedata.normalize("NFC", char + mark)) != 1:
                    add(voiced + jp + char, char + mark)
                small = small_kana.get((jp, char))
                if small is not None and len(unicodedata.normalize("NFC", small + mark)) != 1:
                    add("小書き" + voiced + jp + char, small + mark)
                    add(voiced + "小書き" + jp + char, small + mark)
    return sorted(found.items())


def leads():
    return list(range(0x81, 0xA0)) + list(range(0xE0, 0xFD))


def decode(data, codec):
    try:
        return data.decode(codec)
    except UnicodeDecodeError:
        return None


def sjis_char(code):
    text = decode(code, "cp932")
    if text is not None and not (0xE000 <= ord(text) <= 0xF8FF):
        return text
    if code == b"\x81\xb0":
        return OVERRIDES[(1, 2, 18)]
    return decode(code, "shift_jis_2004")


def jisx0213_char(plane, row, cell):
    if (plane, row, cell) in OVERRIDES:
        return OVERRIDES[(plane, row, cell)]
    if plane == 2 and row not in PLANE_2_ROWS:
        return None
    code = bytes([0xA0 + row, 0xA0 + cell])
    if plane == 2:
        code = b"\x8f" + code
    return decode(code, "euc_jis_2004")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    output = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "src", "decoding", "sjis_table_data.hpp")
    pairs = []

    def value(text):
        if text is None or text == "\ufffd":
            return 0
        if len(text) == 1:
            return ord(text)
        if len(text) != 2:
            raise SystemExit("a code decodes to %r" % text)
        if text not in pairs:
            pairs.append(text)
        return PAIR_FLAG | pairs.index(text)

    sjis = [value(sjis_char(bytes([lead, trail])))
            for lead in leads() for trail in range(0x40, 0xFD)]
    jis = [value(jisx0213_char(plane, row, cell))
           for plane in (1, 2) for row in range(1, 95) for cell in range(1, 95)]
    named = named_chars()
    for _, text in named:
        value(text)

    def rows(values, per_line=8):
        for i in range(0, len(values), per_line):
            yield "    " + ", ".join("0x%X" % v for v in values[i:i + per_line]) + ",\n"

    with open(output, "w", encoding="utf-8", newline="\n") as out:
        out.write("// Made by tools/make_decode_tables.py: do not edit by hand.\n")
        out.write("// clang-format off\n")
        out.write("// Included by sjis_tables.hpp, after the declarations these need.\n")
        out.write("#pragma once\n\n")
        out.write("inline constexpr char32_t char_pairs[][2] = {\n")
        for a, b in pairs:
            out.write("    {0x%X, 0x%X},\n" % (ord(a), ord(b)))
        out.write("};\n")
        out.write("\n")
        out.write("inline constexpr std::uint32_t sjis_chars[sjis_lead_count * sjis_trail_count] = {\n")
        out.writelines(rows(sjis))
        out.write("};\n\n")
        out.write("inline constexpr std::uint32_t jisx0213_chars[2 * 94 * 94] = {\n")
        out.writelines(rows(jis))
        out.write("};\n\n")
        accents = [accent_char(letter, sign, mark)
                   for letter in LETTERS for sign, mark in ACCENT_SIGNS]
        out.write("inline constexpr std::uint32_t accent_chars[accent_letter_count * accent_sign_count] = {\n")
        out.writelines(rows(accents, len(ACCENT_SIGNS)))
        out.write("};\n\n")
        out.write("inline constexpr accent_ligature accent_ligatures[accent_ligature_count] = {\n")
        for pair, char in LIGATURES:
            out.write("    {'%s', '%s', 0x%X},\n" % (pair[0], pair[1], ord(char)))
        out.write("};\n\n")
        out.write("inline constexpr named_char named_chars[] = {\n")
        for key, text in named:
            spelled = "".join("\\x%02X" % b for b in key)
            out.write('    {"%s", 0x%X},  // %s\n' % (spelled, value(text), key.decode("cp932")))
        out.write("};\n")
        out.write("// clang-format on\n")


if __name__ == "__main__":
    main()
