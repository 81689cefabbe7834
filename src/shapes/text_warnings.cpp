/*
 * Turns a conversion's report into warnings whose messages can be shown as they are. Unclosed
 * openers come first, one warning for each listed, then the number left unlisted, then readings
 * without a base, then replaced bytes; these last three give at most one warning apiece. A report
 * with nothing to say gives an empty vector.
 */
#include "shapes/text_warnings.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>

std::vector<record_warning> warnings_of(const plain_report& r, text_encoding read_as,
                                        ruby_mode ruby) {
  std::vector<record_warning> w;
  std::transform(r.unclosed.begin(), r.unclosed.end(), std::back_inserter(w), [](const auto& u) {
    return record_warning{
        u.line, u.reading ? "unclosed_reading" : "unclosed_note",
        std::string(u.reading
                        ? "\xE3\x80\x8A has no \xE3\x80\x8B on its line"
                        : "\xEF\xBC\xBB\xEF\xBC\x83 has no \xEF\xBC\xBD to match it on its line") +
            "; kept as text"};
  });
  // The report may list fewer openers than it counted: 12 counted and 10 listed give "2 more". The
  // comparison also keeps the subtraction from going below zero.
  if (r.unclosed_count > r.unclosed.size())
    w.push_back(
        {0, "more_unclosed",
         std::to_string(r.unclosed_count - r.unclosed.size()) + " more openers kept as text"});
  // Relies on readings_with_base never exceeding readings: the difference is unsigned and would
  // wrap to a huge count.
  if (const std::uint64_t baseless = r.readings - r.readings_with_base; baseless != 0)
    w.push_back(
        {r.first_baseless_line, "reading_without_base",
         std::to_string(baseless) + (baseless == 1 ? " reading" : " readings") +
             (ruby == ruby_mode::spans
                  ? " with no base before it, given an empty span (the first on this line)"
                  : " with no base before it, kept in \xEF\xBC\x88\xEF\xBC\x89 (the first on "
                    "this line)")});
  if (r.replaced != 0) {
    const std::string name(encoding_name(read_as));
    w.push_back({r.first_replaced_line, "replaced",
                 std::to_string(r.replaced) +
                     (r.replaced == 1 ? " byte sequence" : " byte sequences") +
                     (read_as == text_encoding::sjis ? " that no Shift_JIS table assigns"
                      : r.replaced == 1              ? " that is not " + name + " (or a C1 control)"
                                        : " that are not " + name + " (or C1 controls)") +
                     ", written as U+FFFD (the first on this line)"});
  }
  return w;
}
