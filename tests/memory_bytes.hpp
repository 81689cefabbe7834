// An archive's bytes held in memory, for the tests and the fuzzer of the
// zlib reader.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include "archive/zlib_zip_reader.hpp"

class memory_bytes final : public zip::random_access {
 public:
  explicit memory_bytes(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::uint64_t size() const override { return bytes_.size(); }
  bool read_at(std::uint64_t offset, std::span<std::uint8_t> into) override {
    if (offset > bytes_.size() || into.size() > bytes_.size() - offset)
      return false;
    if (!into.empty())
      std::memcpy(into.data(), bytes_.data() + offset, into.size());
    return true;
  }

 private:
  std::vector<std::uint8_t> bytes_;
};
