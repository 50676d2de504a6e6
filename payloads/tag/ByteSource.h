// Random access to the bytes of a file for the parsers that check audio streams. Kept free of
// windows.h so that the parsers also build natively (unit tests, fuzzing).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace tagtool {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t Size() const = 0;
  // Reads up to size bytes at offset; returns how many were read (fewer only at the end), or
  // -1 on a read error.
  virtual long long ReadAt(uint64_t offset, void* data, size_t size) = 0;
};

// A source over bytes in memory (tests, fuzzing).
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  uint64_t Size() const override { return bytes_.size(); }
  long long ReadAt(uint64_t offset, void* data, size_t size) override {
    if (offset >= bytes_.size()) return 0;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(size, bytes_.size() - offset));
    std::memcpy(data, bytes_.data() + offset, n);
    return static_cast<long long>(n);
  }

 private:
  std::vector<uint8_t> bytes_;
};

// Small reads through a window of the source, so that walking a file frame by frame costs one
// real read per 64 KiB. Bytes past the end read as missing: Get() returns false.
class WindowedReader {
 public:
  explicit WindowedReader(ByteSource& source) : source_(source), size_(source.Size()) {}

  uint64_t Size() const { return size_; }
  bool Failed() const { return failed_; }

  // What a parser says when it gives up: a read error, if there was one, explains more than
  // the damage it seemed to find.
  std::string Explain(const std::string& message) const {
    return failed_ ? "it could not be read to the end (read error)" : message;
  }

  // Copies size bytes at offset into data; false when they are not all there (or on an error).
  bool Get(uint64_t offset, void* data, size_t size) {
    if (offset > size_ || size > size_ - offset) return false;
    auto* out = static_cast<uint8_t*>(data);
    while (size > 0) {
      if (offset < start_ || offset >= start_ + window_.size()) {
        if (!Fill(offset)) return false;
      }
      const size_t at = static_cast<size_t>(offset - start_);
      const size_t n = std::min(size, window_.size() - at);
      std::memcpy(out, window_.data() + at, n);
      out += n;
      offset += n;
      size -= n;
    }
    return true;
  }

 private:
  bool Fill(uint64_t offset) {
    window_.resize(kWindow);
    const long long got = source_.ReadAt(offset, window_.data(), window_.size());
    if (got <= 0) {
      failed_ = failed_ || got < 0;
      window_.clear();
      return false;
    }
    window_.resize(static_cast<size_t>(got));
    start_ = offset;
    return true;
  }

  static constexpr size_t kWindow = 64 * 1024;
  ByteSource& source_;
  uint64_t size_;
  uint64_t start_ = 0;
  std::vector<uint8_t> window_;
  bool failed_ = false;
};

inline uint32_t Be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

inline uint32_t Le32(const uint8_t* p) {
  return (uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}

}  // namespace tagtool
