#include "reference_model.hpp"

namespace model {

namespace {

bool is_lead_byte(unsigned char b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

bool is_pair(unsigned char lead, unsigned char trail, const char* marker) {
  return lead == static_cast<unsigned char>(marker[0]) &&
         trail == static_cast<unsigned char>(marker[1]);
}

}  // namespace

std::string text_input(std::string_view file) {
  std::string out;
  for (std::size_t i = 0; i < file.size(); ++i) {
    if (file[i] == '\x1A')
      break;
    if (file[i] == '\r' && i + 1 < file.size() && file[i + 1] == '\n')
      continue;  // the LF that follows stands for the pair
    out += file[i];
  }
  return out;
}

// The filter as a table of states and bytes.  The state is the region flag
// (skip) and whether a lead byte is held:
//
//   state                input byte             written            next state
//   nothing held         0x00-0x7E              the byte           flag kept
//   nothing held         lead (81-9F, E0-FC)    nothing            byte held
//   nothing held, clear  any other byte         the byte           flag kept
//   nothing held, set    any other byte         nothing            flag kept
//   held, either         makes ｜               nothing            flag kept
//   held, either         makes 《 or ［         nothing            flag set
//   held, clear          makes 》 or ］         the pair           flag clear
//   held, set            makes 》 or ］         nothing            flag clear
//   held, clear          anything else          the pair           flag kept
//   held, set            anything else          nothing            flag kept
//
// and at the end of the input a held byte is written if the flag is clear.
std::string filter_part(std::string_view input, filter_state& state) {
  auto& [skip, holding, held] = state;
  std::string out;

  for (char c : input) {
    const auto b = static_cast<unsigned char>(c);
    if (holding) {
      holding = false;
      if (is_pair(held, b, "\x81\x62")) {
        // ｜: dropped, the flag unchanged.
      } else if (is_pair(held, b, "\x81\x73") || is_pair(held, b, "\x81\x6D")) {
        skip = true;  // 《 or ［: dropped
      } else if (is_pair(held, b, "\x81\x74") || is_pair(held, b, "\x81\x6E")) {
        if (!skip) {  // 》 or ］: text outside a region, the end of one inside
          out += static_cast<char>(held);
          out += static_cast<char>(b);
        }
        skip = false;
      } else if (!skip) {
        out += static_cast<char>(held);
        out += static_cast<char>(b);
      }
    } else if (is_lead_byte(b)) {
      holding = true;
      held = b;
    } else if (b < 0x7F || !skip) {
      // ASCII in a region or not, other single bytes only outside one.
      out += static_cast<char>(b);
    }
  }
  return out;
}

std::string filter_end(const filter_state& state) {
  if (state.holding && !state.skip)
    return {static_cast<char>(state.held)};
  return {};
}

std::string filter(std::string_view input) {
  filter_state state;
  std::string out = filter_part(input, state);
  return out + filter_end(state);
}

std::string text_output(std::string_view written) {
  std::string out;
  for (char c : written) {
    if (c == '\n')
      out += '\r';
    out += c;
  }
  return out;
}

std::string run(std::string_view file) {
  return text_output(filter(text_input(file)));
}

}  // namespace model
