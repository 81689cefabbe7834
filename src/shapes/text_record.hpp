// furioff-plain --jsonl: each converted text as a record, one line of JSON:
// where it came from, what its header and colophon say (title, author,
// translator, the source edition, who typed and proofread it), what the
// command said of it, and the text.  The fields are the same for the
// library and the Python module that give records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What the command says of a text, as a record holds it: the line (0 for
// the whole text), a kind (unclosed_note, unclosed_reading, more_unclosed,
// reading_without_base, replaced, name_not_utf8) and the message as
// standard error gives it, without the name and line before it.
struct record_warning {
  std::uint64_t line;
  std::string kind;
  std::string message;
};

// What the lines of a header before its legend name, as the library's
// texts write them: the title first; from the end, lines that end with a
// role's mark (訳, 改訳, 校訂, 編 …) name who did that; the line before
// them, the author; between title and author the subtitle, and in a
// translation the original's title where a line is in Latin letters alone.
struct title_fields {
  std::optional<std::string_view> title;
  std::optional<std::string_view> subtitle;
  std::optional<std::string_view> original_title;  // a translation's, in Latin letters
  std::optional<std::string_view> author;
  std::optional<std::string_view> translator;
  std::optional<std::string_view> editor;
  // Each role line: its mark and the name before it, in the header's order.
  std::vector<std::pair<std::string_view, std::string_view>> roles;
};
title_fields title_fields_of(const std::vector<std::string_view>& header);

// The library's person folder (cards/000879) and work number (127 of
// 127_ruby_150) where PATH holds them.
struct library_ids {
  std::optional<std::string> card;
  std::optional<std::uint64_t> work;
};
library_ids library_ids_of(std::string_view path);

// The colophon of converted TEXT: its lines from the last that starts with
// 底本 (翻訳の底本 in some translations) to the end, and the fields marked
// in them (底本：…, with the lines below it that go on with a full-width
// space), as pairs of the mark and the value, continuation lines joined
// with LF; and the dates of 公開, 作成 and 修正 lines, as YYYY-MM-DD.
struct colophon_fields {
  std::vector<std::string_view> lines;
  std::vector<std::pair<std::string_view, std::string>> fields;
  std::optional<std::string> published;
  std::optional<std::string> created;
  std::vector<std::string> revised;
};
std::optional<colophon_fields> colophon_of(std::string_view text);

// How a record gives its text: as --body leaves it (BODY); with its
// readings as spans beside it (SPANS: the text was converted with
// ruby_mode::spans), else with ruby null.
struct record_shape {
  bool body = false;
  bool spans = false;
};

// The record of TEXT (converted, whole) from PATH (the input as named,
// joined with the text's place below it) and MEMBER (its name inside an
// archive, or none), with WARNINGS.  One line of JSON, with its LF.
std::string record_line(std::string_view path, const std::optional<std::string>& member,
                        std::string_view text, const record_shape& shape,
                        const std::vector<record_warning>& warnings);

// The same record in two parts, for a caller that takes the text as it is
// (the Python module widens it into a str, where escaping it for JSON and
// reading the escapes back was a tenth of the work): HEAD, the record as
// JSON without its "text" (whose last key it would be), closed; and the
// text, MADE where it was cut to its body or its readings taken out, else
// the TEXT given.
struct record_apart {
  std::string head;
  std::string made;
  std::string_view given;
  bool text_made = false;
  std::string_view text() const { return text_made ? std::string_view(made) : given; }
};
record_apart record_parts_of(std::string_view path, const std::optional<std::string>& member,
                             std::string_view text, const record_shape& shape,
                             const std::vector<record_warning>& warnings);
// The line of R, as record_line() gives it.
std::string record_line(const record_apart& r);
