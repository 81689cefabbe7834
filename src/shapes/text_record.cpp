/*
 * Builds one line of JSON from a converted text, its path and its warnings. The title, people,
 * library numbers and colophon are worked out from the text's lines and the path, and written
 * through a small JSON writer into a head object that leaves the text out. record_parts_of returns
 * that head with the text beside it, and record_line joins the two with the text as the last key.
 * Many of the values in between are views into the text or a copy of it without readings, so that
 * storage must stay in place until the head is written.
 */
#include "shapes/text_record.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <span>

#include "shapes/json_lines.hpp"
#include "shapes/plain_body.hpp"
#include "shapes/ruby_spans.hpp"

namespace {

bool ends_with(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

// substr stops at the end of S, so an S shorter than START compares unequal and needs no length
// check.
bool starts_with(std::string_view s, std::string_view start) {
  return s.substr(0, start.size()) == start;
}

// A role of kind other is listed among the roles but fills neither the translator nor the editor.
enum class role { translator, editor, other };

// The marks a role line ends with, longest first, and the role each is.
struct role_mark {
  std::string_view mark;
  role is;
};
// find_if takes the first mark that fits, so 翻訳 must stand before 訳: with 訳 first, "A翻訳" would
// give the name "A翻". A new mark goes before any shorter one that it ends with.
constexpr std::array<role_mark, 13> role_marks{{
    {"編訳", role::translator},
    {"改訳", role::translator},
    {"訳注", role::translator},
    {"翻訳", role::translator},
    {"訳", role::translator},
    {"編纂", role::editor},
    {"編集", role::editor},
    {"編", role::editor},
    {"校訂", role::other},
    {"注釈", role::other},
    {"監修", role::other},
    {"解説", role::other},
    {"校注", role::other},
}};

// The role mark LINE ends with, if it is a role line: a name and a mark,
// nothing quoted (『…』続編 is a title's).
std::optional<role_mark> role_of(std::string_view line) {
  if (line.find("\xE3\x80\x8E") != std::string_view::npos ||  // 『
      line.find("\xE3\x80\x8C") != std::string_view::npos)    // 「
    return std::nullopt;
  // The line must be longer than its mark: "A訳" is a role line, while 訳 alone has no name and is
  // not.
  const auto* m = std::find_if(role_marks.begin(), role_marks.end(), [&](const role_mark& r) {
    return ends_with(line, r.mark) && line.size() > r.mark.size();
  });
  return m != role_marks.end() ? std::optional(*m) : std::nullopt;
}

// One full-width space, which a colophon field's continuation lines start
// with.
constexpr std::string_view ideographic_space = "\xE3\x80\x80";
constexpr std::string_view full_width_colon = "\xEF\xBC\x9A";  // ：

// "1997年10月29日公開" as 1997-10-29, where LINE is such a date with MARK.
std::optional<std::string> date_of(std::string_view line, std::string_view mark) {
  // The mark comes off the end first; then each turn of the loop takes digits and their unit off
  // the front, so that a full match leaves the line empty. Only ASCII digits count.
  if (!ends_with(line, mark))
    return std::nullopt;
  line.remove_suffix(mark.size());
  unsigned parts[3] = {};
  constexpr std::string_view units[3] = {"年", "月", "日"};
  for (int i = 0; i < 3; ++i) {
    std::size_t digits = 0;
    while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9')
      parts[i] = parts[i] * 10 + static_cast<unsigned>(line[digits++] - '0');
    // At most four digits a part, which also keeps the result within OUT: ten characters and the
    // terminator.
    if (digits == 0 || digits > 4 || !starts_with(line.substr(digits), units[i]))
      return std::nullopt;
    line.remove_prefix(digits + units[i].size());
  }
  if (!line.empty() || parts[1] < 1 || parts[1] > 12 || parts[2] < 1 || parts[2] > 31)
    return std::nullopt;
  char out[16];
  (void)std::snprintf(out, sizeof out, "%04u-%02u-%02u", parts[0], parts[1], parts[2]);
  return std::string(out);
}

// Unlike header_lines, this has no limit on the number of lines. Blank lines are kept as empty
// views, but a line feed at the very end adds none: "a\n\nb\n" gives "a", "" and "b". The views
// point into TEXT.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(without_line_end(text.substr(at, next - at)));
    at = next;
  }
  return lines;
}

// JSON a piece at a time.
class json_out {
 public:
  // FIRST_ means that the next item takes no comma. A key sets it again after its colon, so key,
  // number, key, null inside braces come out as {"a":1,"b":null}. Nesting is not checked: the
  // caller pairs each open with its close and each key with one value.
  void key(std::string_view k) {
    comma();
    s_ += '"';
    s_ += json_escaped(k);
    s_ += "\":";
    first_ = true;  // the value comes with no comma
  }
  void string(std::string_view v) {
    comma();
    s_ += '"';
    s_ += json_escaped(v);
    s_ += '"';
  }
  void optional_string(const std::optional<std::string_view>& v) {
    if (v)
      string(*v);
    else
      null();
  }
  void null() {
    comma();
    s_ += "null";
  }
  void number(std::uint64_t n) {
    comma();
    s_ += std::to_string(n);
  }
  void open(char c) {
    comma();
    s_ += c;
    first_ = true;
  }
  // The container just closed is itself an item of the one around it, so what follows needs a
  // comma. After an empty [] FIRST_ would still be set from open.
  void close(char c) {
    s_ += c;
    first_ = false;
  }
  std::string& text() { return s_; }

 private:
  void comma() {
    if (!first_)
      s_ += ',';
    first_ = false;
  }
  std::string s_;
  bool first_ = true;
};

void write_colophon(json_out& j, const colophon_fields& c) {
  j.open('{');
  j.key("lines");
  j.open('[');
  for (const std::string_view line : c.lines)
    j.string(line);
  j.close(']');
  // The fields every colophon of the library names, by name.
  for (const auto& named : {std::pair{"source", "底本"}, std::pair{"parent_source", "底本の親本"},
                            std::pair{"first_published", "初出"}, std::pair{"input", "入力"},
                            std::pair{"proofread", "校正"}}) {
    j.key(named.first);
    const std::string_view mark = named.second;
    // The mark must match whole, so 底本の親本 is not taken for 底本. Where a mark occurs twice the first
    // one is written here; the "fields" array below has them all, in order.
    const auto field = std::find_if(c.fields.begin(), c.fields.end(),
                                    [&](const auto& f) { return f.first == mark; });
    if (field != c.fields.end())
      j.string(field->second);
    else
      j.null();
  }
  j.key("fields");
  j.open('[');
  for (const auto& [mark, value] : c.fields) {
    j.open('[');
    j.string(mark);
    j.string(value);
    j.close(']');
  }
  j.close(']');
  j.key("published");
  j.optional_string(c.published ? std::optional<std::string_view>(*c.published) : std::nullopt);
  j.key("created");
  j.optional_string(c.created ? std::optional<std::string_view>(*c.created) : std::nullopt);
  j.key("revised");
  j.open('[');
  for (const std::string& d : c.revised)
    j.string(d);
  j.close(']');
  j.close('}');
}

}  // namespace

title_fields title_fields_of(const std::vector<std::string_view>& header) {
  title_fields t;
  if (header.empty())
    return t;
  t.title = header[0];
  // The lines before the role lines, the title's at least.
  std::size_t named = header.size();
  // Role lines are counted from the end upwards, stopping at the first line that is none. The
  // title is never tested, so a title that happens to end in 編 stays a title.
  while (named > 1 && role_of(header[named - 1]))
    --named;
  for (std::size_t i = named; i < header.size(); ++i) {
    // role_of cannot come back empty here: the loop above accepted each line from NAMED on.
    const role_mark m = *role_of(header[i]);
    const std::string_view name = header[i].substr(0, header[i].size() - m.mark.size());
    t.roles.emplace_back(m.mark, name);
    // The first translator and the first editor win; later ones are found in the roles only.
    if (m.is == role::translator && !t.translator)
      t.translator = name;
    if (m.is == role::editor && !t.editor)
      t.editor = name;
  }
  // The author is the line right above the role lines. With the header "T", "Original", "A", "B訳",
  // NAMED is 3: the author is "A", the translator "B", and "Original", the one line between,
  // becomes the original title.
  if (named >= 2)
    t.author = header[named - 1];
  // Between the title and the author: the subtitle, and in a translation
  // the original's title (and subtitle), in Latin letters.
  for (std::size_t i = 1; i + 1 < named; ++i) {
    const std::string_view line = header[i];
    const bool latin = std::all_of(line.begin(), line.end(), [](char c) {
      return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F;
    });
    // Needs the roles filled in above: a Latin line counts as the original title only beside a
    // role line, and otherwise as a subtitle. A second Latin line beside roles goes into neither
    // field, so that it does not pass for the subtitle.
    if (latin && !t.roles.empty() && !t.original_title)
      t.original_title = line;
    else if (!(latin && !t.roles.empty()) && !t.subtitle)
      t.subtitle = line;
  }
  return t;
}

// From "x/cards/000123/files/456_ruby.zip" come the card "cards/000123" and the work 456. The card
// keeps its leading zeros as a string, the work is a number. Where several directories fit, the
// last one wins.
library_ids library_ids_of(std::string_view path) {
  library_ids ids;
  for (std::size_t at = 0; (at = path.find("cards/", at)) != std::string_view::npos; at += 6) {
    // "cards/" must begin a path component, so "postcards/12" does not count; the check after the
    // digits likewise refuses "cards/12a".
    if (at != 0 && path[at - 1] != '/')
      continue;
    std::size_t digits = 0;
    while (at + 6 + digits < path.size() && path[at + 6 + digits] >= '0' &&
           path[at + 6 + digits] <= '9')
      ++digits;
    if (digits != 0 && (at + 6 + digits == path.size() || path[at + 6 + digits] == '/'))
      ids.card = std::string(path.substr(at, 6 + digits));
  }
  // With no slash find_last_of gives npos, and npos + 1 is 0, so the whole path is the file name.
  std::string_view file = path.substr(path.find_last_of('/') + 1);
  std::uint64_t work = 0;
  std::size_t digits = 0;
  // Nine digits at most are read. A longer number then has a digit where '_' or '.' is required,
  // and gives no work.
  while (digits < file.size() && digits < 9 && file[digits] >= '0' && file[digits] <= '9')
    work = work * 10 + static_cast<std::uint64_t>(file[digits++] - '0');
  if (digits != 0 && digits < file.size() && (file[digits] == '_' || file[digits] == '.'))
    ids.work = work;
  return ids;
}

// The last line that starts with a source mark opens the colophon, so an earlier line of the text
// that starts with 底本 is passed over. 底本の親本 must not count, or the colophon would lose the 底本 line
// above it.
std::optional<colophon_fields> colophon_of(std::string_view text) {
  const std::vector<std::string_view> lines = lines_of(text);
  std::size_t first = lines.size();
  // (底本の親本, the edition the source was made from, goes on with it.)
  for (std::size_t i = 0; i < lines.size(); ++i)
    if ((starts_with(lines[i], "底本") && !starts_with(lines[i], "底本の親本")) ||
        starts_with(lines[i], "翻訳の底本"))
      first = i;
  if (first == lines.size())
    return std::nullopt;
  colophon_fields c;
  c.lines.assign(lines.begin() + static_cast<std::ptrdiff_t>(first), lines.end());
  while (!c.lines.empty() && c.lines.back().empty())
    c.lines.pop_back();
  for (const std::string_view line : c.lines) {
    if (starts_with(line, ideographic_space) && !c.fields.empty()) {
      std::string_view more = line;
      while (starts_with(more, ideographic_space))
        more.remove_prefix(ideographic_space.size());
      c.fields.back().second += '\n';
      c.fields.back().second += more;
      continue;
    }
    // The limit is in bytes: eight characters of three bytes each in UTF-8. Only the first colon
    // splits the line, and later ones stay in the value.
    const std::size_t colon = line.find(full_width_colon);
    // A mark is a few characters: 底本, 底本の親本, 入力, 校正, 初出 …
    if (colon != std::string_view::npos && colon != 0 && colon <= std::size_t{8} * 3 &&
        line.substr(0, colon).find(ideographic_space) == std::string_view::npos) {
      c.fields.emplace_back(line.substr(0, colon),
                            std::string(line.substr(colon + full_width_colon.size())));
      continue;
    }
    // A later published or created date replaces an earlier one, while each revision is kept. A
    // line that is neither field nor date remains in c.lines alone.
    if (const std::optional<std::string> d = date_of(line, "公開"))
      c.published = d;
    else if (const std::optional<std::string> d2 = date_of(line, "作成"))
      c.created = d2;
    else if (const std::optional<std::string> d3 = date_of(line, "修正"))
      c.revised.push_back(*d3);
  }
  return c;
}

record_apart record_parts_of(std::string_view path, const std::optional<std::string>& member,
                             std::string_view text, const record_shape& shape,
                             const std::vector<record_warning>& warnings) {
  // With spans, the header and colophon are read from the text without
  // its readings, as every other mode gives it.
  std::optional<spanned_text> whole;
  if (shape.spans)
    whole = take_spans(text);
  // The header, title fields and colophon below view this text, so WHOLE must stay untouched until
  // the head has been written from them.
  const std::string_view unmarked = whole ? std::string_view(whole->text) : text;
  const std::vector<std::string_view> header = header_lines(unmarked);
  const title_fields t = title_fields_of(header);
  const library_ids ids = library_ids_of(path);
  const std::optional<colophon_fields> colophon = colophon_of(unmarked);
  json_out j;
  j.open('{');
  j.key("path");
  j.string(path);
  j.key("member");
  if (member)
    j.string(*member);
  else
    j.null();
  j.key("card");
  if (ids.card)
    j.string(*ids.card);
  else
    j.null();
  j.key("work");
  if (ids.work)
    j.number(*ids.work);
  else
    j.null();
  j.key("title");
  j.optional_string(t.title);
  j.key("subtitle");
  j.optional_string(t.subtitle);
  j.key("author");
  j.optional_string(t.author);
  j.key("original_title");
  j.optional_string(t.original_title);
  j.key("translator");
  j.optional_string(t.translator);
  j.key("editor");
  j.optional_string(t.editor);
  j.key("roles");
  j.open('[');
  for (const auto& [mark, name] : t.roles) {
    j.open('{');
    j.key("role");
    j.string(mark);
    j.key("name");
    j.string(name);
    j.close('}');
  }
  j.close(']');
  j.key("header");
  j.open('[');
  for (const std::string_view line : header)
    j.string(line);
  j.close(']');
  j.key("colophon");
  if (colophon)
    write_colophon(j, *colophon);
  else
    j.null();
  j.key("warnings");
  j.open('[');
  for (const record_warning& w : warnings) {
    j.open('{');
    j.key("line");
    j.number(w.line);
    j.key("kind");
    j.string(w.kind);
    j.key("message");
    j.string(w.message);
    j.close('}');
  }
  j.close(']');
  // The body is cut from the marked text, so that the spans count within
  // what is left of it.
  record_apart r;
  std::string_view body = text;
  if (shape.body) {
    body_filter filter;
    std::vector<std::uint8_t> lines;
    // The text goes in as one piece, but finish is still needed: it writes an unfinished last line
    // and what was held back, and drops the colophon.
    filter.feed(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), lines);
    filter.finish(lines);
    r.made.assign(lines.begin(), lines.end());
    body = r.made;
  }
  std::optional<spanned_text> shown;
  // Without a body cut the spans taken at the start serve again. They may be moved from only now,
  // as the values that view WHOLE are already written. With a cut, BODY views r.made, which is
  // therefore replaced only after take_spans has read it.
  if (shape.spans)
    shown = shape.body ? take_spans(body) : std::move(*whole);
  j.key("ruby");
  // An empty array says that spans were asked for and none found; null says that they were not
  // asked for.
  if (shown) {
    j.open('[');
    for (const ruby_span& span : shown->spans) {
      j.open('[');
      j.number(span.start);
      j.number(span.length);
      j.string(span.reading);
      j.close(']');
    }
    j.close(']');
  } else {
    j.null();
  }
  j.close('}');
  r.head = std::move(j.text());
  if (shown)
    r.made = std::move(shown->text);
  // A flag, since r.made may rightly be empty, as when the body has nothing left.
  r.text_made = shown || shape.body;
  r.given = text;
  return r;
}

// A head {"path":"p"} and the text "b" join as {"path":"p","text":"b"}. The comma is right because
// the head has at least its path. record_text_place_of looks for this very form, the key after a
// comma, no spaces and the text last, so the two must change together.
std::string record_line(const record_apart& r) {
  // The head without its closing brace, then the text as its last key,
  // made in a string of its whole size: the text is most of the line.
  constexpr std::string_view key = R"(,"text":")";
  constexpr std::string_view end = "\"}\n";
  const std::string text = json_escaped(r.text());
  std::string line;
  line.reserve(r.head.size() - 1 + key.size() + text.size() + end.size());
  line.append(r.head, 0, r.head.size() - 1);
  line += key;
  line += text;
  line += end;
  return line;
}

std::string record_line(std::string_view path, const std::optional<std::string>& member,
                        std::string_view text, const record_shape& shape,
                        const std::vector<record_warning>& warnings) {
  return record_line(record_parts_of(path, member, text, shape, warnings));
}
