/*
 * Pushes the whole input through one conversion, finishes it, then draws the warnings and mismatch
 * from its final state.
 */
#include "whole_conversion.hpp"

#include "shapes/text_warnings.hpp"

namespace furioff_python {

std::string mismatch_of(const pushed_conversion& c) {
  const plain_report& r = c.report();
  return encoding_mismatch(c.decoding().found(), c.decoding().tally(), r.nuls, r.first_nul_line);
}

converted convert_whole(std::span<const std::uint8_t> in, const module_settings& s,
                        bool body_in_text) {
  plain_options options = s.options;
  // BODY_IN_TEXT can only switch the setting off, never on.
  options.body = body_in_text && s.options.body;
  pushed_conversion c(options, s.from);
  converted out;
  // An input of 1,000 bytes reserves 1,564, to spare regrowth as text is added.
  out.text.reserve(in.size() + in.size() / 2 + 64);
  c.push(in, out.text);
  c.finish(out.text);
  out.warnings = warnings_of(c.report(), c.decoding().found().encoding, s.options.ruby);
  out.mismatch = mismatch_of(c);
  return out;
}

}  // namespace furioff_python
