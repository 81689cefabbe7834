// The converter's vector kernels, for the tests that hold each to the
// converter without one: which this processor has, and a text converted
// whole in memory with one, as bytes and counts to compare.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plain/pair_kernel.hpp"
#include "plain/plain_text.hpp"

struct named_pair_kernel {
  const char* name;
  const pair_kernel* kernel;
};

// The kernels this build has that the processor can run (HERE), or those
// it cannot.
inline std::vector<named_pair_kernel> pair_kernels(bool here = true) {
  const named_pair_kernel all[] = {{"avx2", avx2_pair_kernel()},
                                   {"avx2_loads", avx2_loads_pair_kernel()},
                                   {"avx512", avx512_pair_kernel()},
                                   {"avx512_loads", avx512_loads_pair_kernel()}};
  std::vector<named_pair_kernel> picked;
  for (const named_pair_kernel& k : all)
    if ((k.kernel != nullptr) == here)
      picked.push_back(k);
  return picked;
}

// TEXT converted whole in memory with KERNEL (null: none): its bytes, then
// the counts its report holds.
inline std::string converted_with(const pair_kernel* kernel, std::string_view text,
                                  plain_options options) {
  std::string out(plain_converter::max_output(text.size()), '\0');
  plain_converter converter(options);
  converter.use_pair_kernel(kernel);
  const plain_converter::result r = converter.convert(
      {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()},
      plain_converter::take::rest, {reinterpret_cast<std::uint8_t*>(out.data()), out.size()});
  out.resize(r.written);
  const plain_report& report = converter.report();
  return out + '\0' + std::to_string(report.replaced) + ' ' +
         std::to_string(report.first_replaced_line) + ' ' + std::to_string(report.nuls) + ' ' +
         std::to_string(report.unclosed_count) + ' ' + std::to_string(report.readings) + ' ' +
         std::to_string(report.readings_with_base);
}
