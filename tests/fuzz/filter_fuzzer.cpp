// Differential fuzz target: the program's filter, run through the stream
// layer and fed to the core directly, in pieces the input chooses, must agree
// with the reference model on the whole input.
//
// Input: three bytes of settings (input block, transfer size, output buffer
// and whether transfers are interrupted), then the file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "byte_string.hpp"
#include "fake_streams.hpp"
#include "filter_stream.hpp"
#include "reference_model.hpp"
#include "ruby_filter.hpp"

namespace {

void require(bool ok) {
  if (!ok)
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3)
    return 0;
  const filter_buffers sizes{.input_block = 1 + data[0] % 64u,
                             .output_buffer = 2 + (data[2] >> 1) % 64u};
  const fault_plan plan{.chunk = 1 + data[1] % 64u, .interrupt = (data[2] & 1) != 0};
  const std::string file(reinterpret_cast<const char*>(data) + 3, size - 3);

  memory_source source(file, plan);
  memory_sink sink(plan);
  require(filter_stream(source, sink, sizes) == filter_outcome::done);
  require(sink.data == model::run(file));

  // The core alone, cut where the file's own bytes say.
  const std::string input = model::text_input(file);
  ruby_filter filter;
  std::string got;
  std::vector<std::uint8_t> out;
  for (std::size_t at = 0, i = 0; at < input.size(); ++i) {
    const std::size_t n = std::min<std::size_t>(
        input.size() - at, 1u + (static_cast<unsigned char>(file[i % file.size()]) & 15u));
    out.resize(ruby_filter::max_output(n));
    got += as_string(std::span(out.data(), filter.feed(as_bytes(input).subspan(at, n), out)));
    at += n;
  }
  out.resize(1);
  got += as_string(std::span(out.data(), filter.finish(out)));
  require(got == model::filter(input));
  return 0;
}
