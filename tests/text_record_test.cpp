// The fields a record reads from a text's header, path and colophon: one
// row a rule, each from a text of the library that shows it.
#include "shapes/text_record.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shapes/json_lines.hpp"
#include "shapes/ruby_spans.hpp"

namespace {

using opt = std::optional<std::string_view>;

TEST(text_record, the_header_names_title_author_and_roles) {
  const struct {
    const char* name;
    std::vector<std::string_view> header;
    opt title, subtitle, author, original_title, translator, editor;
  } rows[] = {
      // 127_ruby_150 (羅生門): title and author, 80 % of the library.
      {"title and author", {"羅生門", "芥川龍之介"}, "羅生門", {}, "芥川龍之介", {}, {}, {}},
      // 銭形平次捕物控 身投げする女
      {"a subtitle",
       {"銭形平次捕物控", "身投げする女", "野村胡堂"},
       "銭形平次捕物控",
       "身投げする女",
       "野村胡堂",
       {},
       {},
       {}},
      // 最初の苦悩 (Kafka): the original's title in Latin letters, a translator.
      {"a translation",
       {"最初の苦悩", "ERSTES LEID", "フランツ・カフカ\u3000Franz Kafka", "原田義人訳"},
       "最初の苦悩",
       {},
       "フランツ・カフカ\u3000Franz Kafka",
       "ERSTES LEID",
       "原田義人",
       {}},
      // 家なき子: the original's title and a volume.
      {"a translation with a volume",
       {"家なき子", "SANS FAMILLE", "（下）", "マロ\u3000Malot", "楠山正雄訳"},
       "家なき子",
       "（下）",
       "マロ\u3000Malot",
       "SANS FAMILLE",
       "楠山正雄",
       {}},
      // 同一事件: a translation and its revision, the first translator named.
      {"two translators",
       {"同一事件", "A CASE OF IDENTITY", "アーサー・コナン・ドイル", "加藤朝鳥訳",
        "大久保ゆう改訳"},
       "同一事件",
       {},
       "アーサー・コナン・ドイル",
       "A CASE OF IDENTITY",
       "加藤朝鳥",
       {}},
      // 北越雪譜: an editor's mark, and 二編 in the subtitle is no role.
      {"an editor and a volume's 編",
       {"北越雪譜", "北越雪譜二編", "鈴木牧之", "岡田武松校訂"},
       "北越雪譜",
       "北越雪譜二編",
       "鈴木牧之",
       {},
       {},
       {}},
      {"an editor and no author", {"歌集", "吉本明光編"}, "歌集", {}, {}, {}, {}, "吉本明光"},
      {"an editor after the author",
       {"民謡集", "野口雨情", "藤井英男編"},
       "民謡集",
       {},
       "野口雨情",
       {},
       {},
       "藤井英男"},
      {"a quoted 続編 is a title's",
       {"詳説", "『モルグ街の殺人事件』続編", "某"},
       "詳説",
       "『モルグ街の殺人事件』続編",
       "某",
       {},
       {},
       {}},
      {"a title alone", {"無題"}, "無題", {}, {}, {}, {}, {}},
      {"nothing", {}, {}, {}, {}, {}, {}, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const title_fields t = title_fields_of(row.header);
    EXPECT_EQ(t.title, row.title);
    EXPECT_EQ(t.subtitle, row.subtitle);
    EXPECT_EQ(t.author, row.author);
    EXPECT_EQ(t.original_title, row.original_title);
    EXPECT_EQ(t.translator, row.translator);
    EXPECT_EQ(t.editor, row.editor);
  }
}

TEST(text_record, the_path_names_card_and_work) {
  const struct {
    std::string_view path;
    std::optional<std::string> card;
    std::optional<std::uint64_t> work;
  } rows[] = {
      {"cards/000879/files/127_ruby_150/127_ruby_150.txt", "cards/000879", 127},
      {"/lib/cards/000005/files/53194_ruby_44732.zip", "cards/000005", 53194},
      {"texts/kokoro.txt", std::nullopt, std::nullopt},
      {"mycards/000879/x.txt", std::nullopt, std::nullopt},  // not the library's folder
      {"cards/000879x/1_a.txt", std::nullopt, 1},
      {"773.txt", std::nullopt, 773},
      {"2024notes.txt", std::nullopt, std::nullopt},  // digits that are no number of a work
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    const library_ids ids = library_ids_of(row.path);
    EXPECT_EQ(ids.card, row.card);
    EXPECT_EQ(ids.work, row.work);
  }
}

TEST(text_record, the_colophon_and_its_fields) {
  // 羅生門's, as the library has it.
  const std::string text =
      "羅生門\n芥川龍之介\n\n本文\n\n\n"
      "底本：「芥川龍之介全集1」ちくま文庫、筑摩書房\n"
      "\u3000\u3000\u30001986（昭和61）年9月24日第1刷発行\n"
      "底本の親本：「筑摩全集類聚\u3000芥川龍之介全集第一巻」筑摩書房\n"
      "初出：「帝国文学」\n"
      "※底本の編者による脚注は省略しました。\n"
      "入力：平山誠、野口英司\n"
      "校正：もりみつじゅんじ\n"
      "1997年10月29日公開\n"
      "2004年3月15日作成\n"
      "2022年7月16日修正\n"
      "2023年13月1日修正\n"
      "\n";
  const std::optional<colophon_fields> c = colophon_of(text);
  ASSERT_TRUE(c);
  // From 底本, not 底本の親本, the last line that starts with 底本; the
  // blank line at the end left out.
  ASSERT_EQ(c->lines.size(), 11u);
  EXPECT_EQ(c->lines.front(), "底本：「芥川龍之介全集1」ちくま文庫、筑摩書房");
  ASSERT_EQ(c->fields.size(), 5u);
  EXPECT_EQ(c->fields[0].first, "底本");
  EXPECT_EQ(c->fields[0].second,
            "「芥川龍之介全集1」ちくま文庫、筑摩書房\n1986（昭和61）年9月24日第1刷発行");
  EXPECT_EQ(c->fields[1].first, "底本の親本");
  EXPECT_EQ(c->fields[3].second, "平山誠、野口英司");
  EXPECT_EQ(c->published, "1997-10-29");
  EXPECT_EQ(c->created, "2004-03-15");
  // A date that is none is no date.
  EXPECT_EQ(c->revised, std::vector<std::string>{"2022-07-16"});
  EXPECT_FALSE(colophon_of("題\n本文だけ\n"));
}

TEST(text_record, a_record_is_one_line_of_json) {
  const std::string line =
      record_line("cards/000879/files/127_ruby_150.zip", "rashomon.txt",
                  "羅生門\n芥川龍之介\n\n本文\n", {}, {{3, "replaced", "1 byte sequence \"x\""}});
  EXPECT_EQ(
      line,
      R"({"path":"cards/000879/files/127_ruby_150.zip","member":"rashomon.txt","card":"cards/000879","work":127,)"
      R"("title":"羅生門","subtitle":null,"author":"芥川龍之介","original_title":null,"translator":null,)"
      R"("editor":null,"roles":[],"header":["羅生門","芥川龍之介"],"colophon":null,)"
      R"("warnings":[{"line":3,"kind":"replaced","message":"1 byte sequence \"x\""}],)"
      R"("ruby":null,"text":"羅生門\n芥川龍之介\n\n本文\n"})"
      "\n");
}

// U+FFF9 base U+FFFA reading U+FFFB, as the converter writes them.
#define ANCHOR "\uFFF9"
#define SEPARATOR "\uFFFA"
#define TERMINATOR "\uFFFB"

TEST(ruby_spans, readings_are_taken_out_into_spans_counted_in_code_points) {
  const spanned_text s =
      take_spans("a" ANCHOR "東京" SEPARATOR "とうきょう" TERMINATOR "へ\n" ANCHOR "𠀋" SEPARATOR
                 "x" TERMINATOR ANCHOR SEPARATOR "よ" TERMINATOR);
  EXPECT_EQ(s.text, "a東京へ\n𠀋");
  ASSERT_EQ(s.spans.size(), 3u);
  EXPECT_EQ(s.spans[0].start, 1u);
  EXPECT_EQ(s.spans[0].length, 2u);
  EXPECT_EQ(s.spans[0].reading, "とうきょう");
  // A character beyond the BMP is one code point (two UTF-16 units).
  EXPECT_EQ(s.spans[1].start, 5u);
  EXPECT_EQ(s.spans[1].length, 1u);
  // A reading with no base: an empty span where it stood.
  EXPECT_EQ(s.spans[2].start, 6u);
  EXPECT_EQ(s.spans[2].length, 0u);
  EXPECT_EQ(s.spans[2].reading, "よ");
}

TEST(ruby_spans, marks_out_of_order_are_dropped_and_a_cut_span_goes) {
  const spanned_text s = take_spans("a" SEPARATOR "b" TERMINATOR "c" ANCHOR "d" SEPARATOR "e");
  EXPECT_EQ(s.text, "abcd");
  EXPECT_TRUE(s.spans.empty());
}

TEST(text_record, with_spans_the_record_holds_the_readings_beside_its_text) {
  const std::string text =
      "羅" ANCHOR "生門" SEPARATOR "しょうもん" TERMINATOR "\n芥川龍之介\n\n" ANCHOR
      "下人" SEPARATOR "げにん" TERMINATOR "が\n\n底本：「全集」\n";
  const std::string line =
      record_line("x.txt", std::nullopt, text, {.body = false, .spans = true}, {});
  EXPECT_NE(line.find(R"("title":"羅生門")"), std::string::npos) << line;
  EXPECT_NE(
      line.find(
          R"("ruby":[[1,2,"しょうもん"],[11,2,"げにん"]],"text":"羅生門\n芥川龍之介\n\n下人が\n\n底本：「全集」\n"})"),
      std::string::npos)
      << line;
  // The body's spans count within what is left of it: here without the
  // legend's 12 code points.
  const std::string legend =
      "羅" ANCHOR "生門" SEPARATOR "しょうもん" TERMINATOR "\n-----\n：ルビ\n-----\n" ANCHOR
      "下人" SEPARATOR "げにん" TERMINATOR "が\n\n底本：「全集」\n";
  const std::string body =
      record_line("x.txt", std::nullopt, legend, {.body = true, .spans = true}, {});
  EXPECT_NE(body.find(R"("ruby":[[1,2,"しょうもん"],[4,2,"げにん"]],"text":"羅生門\n下人が\n"})"),
            std::string::npos)
      << body;
}

// Taken apart, a record's head is its line without the text, and its text
// the one the line holds, in each shape.
TEST(text_record, a_record_apart_is_its_line_without_the_text_and_the_text) {
  const std::string legend =
      "羅" ANCHOR "生門" SEPARATOR "しょうもん" TERMINATOR "\n-----\n：ルビ\n-----\n" ANCHOR
      "下人" SEPARATOR "げにん" TERMINATOR "が\n\n底本：「全集」\n";
  const struct {
    record_shape shape;
    std::string text;
  } cases[] = {
      {{.body = false, .spans = false}, legend},
      {{.body = true, .spans = false},
       "羅" ANCHOR "生門" SEPARATOR "しょうもん" TERMINATOR "\n" ANCHOR "下人" SEPARATOR
       "げにん" TERMINATOR "が\n"},
      {{.body = false, .spans = true}, "羅生門\n-----\n：ルビ\n-----\n下人が\n\n底本：「全集」\n"},
      {{.body = true, .spans = true}, "羅生門\n下人が\n"},
  };
  for (const auto& c : cases) {
    const record_apart r = record_parts_of("x.txt", std::nullopt, legend, c.shape, {});
    EXPECT_EQ(r.text(), c.text) << c.shape.body << c.shape.spans;
    const std::string line = record_line("x.txt", std::nullopt, legend, c.shape, {});
    const std::size_t at = line.rfind(R"(,"text":")");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(r.head, line.substr(0, at) + "}");
    EXPECT_EQ(line.substr(at), R"(,"text":")" + json_escaped(c.text) + "\"}\n");
  }
}

}  // namespace
