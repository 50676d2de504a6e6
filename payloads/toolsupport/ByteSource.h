// Random access to the bytes of a file for the parsers of untrusted input (WAV, MP3, Ogg, ID3v2).
// Kept free of windows.h so that the parsers also build natively (unit tests, fuzzing).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace toolsupport {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The size in bytes; UINT64_MAX when the source cannot know it (a pipe).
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

// Reads a source from its start to its end in order, as a stream: a source that cannot seek (a
// pipe) is only ever asked for the bytes that follow the ones it gave last.
class StreamReader {
 public:
  explicit StreamReader(ByteSource& source) : source_(source), buffer_(kBuffer) {}

  uint64_t Position() const { return position_; }
  // A read error ended the stream early.
  bool Failed() const { return failed_; }

  // Reads up to size bytes; fewer only at the end of the stream.
  size_t Read(void* data, size_t size) {
    auto* out = static_cast<uint8_t*>(data);
    size_t done = 0;
    while (done < size) {
      if (begin_ == end_ && !Fill()) break;
      const size_t part = std::min(end_ - begin_, size - done);
      std::memcpy(out + done, buffer_.data() + begin_, part);
      begin_ += part;
      done += part;
    }
    position_ += done;
    return done;
  }

  // The next byte without taking it; false at the end of the stream.
  bool Peek(uint8_t& byte) {
    if (begin_ == end_ && !Fill()) return false;
    byte = buffer_[begin_];
    return true;
  }

  // Skips up to count bytes; returns how many were there.
  uint64_t Skip(uint64_t count) {
    uint64_t done = 0;
    while (done < count) {
      if (begin_ == end_ && !Fill()) break;
      const uint64_t part = std::min<uint64_t>(end_ - begin_, count - done);
      begin_ += static_cast<size_t>(part);
      done += part;
    }
    position_ += done;
    return done;
  }

 private:
  bool Fill() {
    if (atEnd_) return false;
    const long long got = source_.ReadAt(next_, buffer_.data(), buffer_.size());
    if (got <= 0) {
      failed_ = got < 0;
      atEnd_ = true;
      return false;
    }
    begin_ = 0;
    end_ = static_cast<size_t>(got);
    next_ += static_cast<uint64_t>(got);
    return true;
  }

  static constexpr size_t kBuffer = 64 * 1024;
  ByteSource& source_;
  std::vector<uint8_t> buffer_;
  size_t begin_ = 0;
  size_t end_ = 0;
  uint64_t next_ = 0;      // offset in the source of the byte after the buffer
  uint64_t position_ = 0;  // offset of the next byte handed out
  bool atEnd_ = false;
  bool failed_ = false;
};

inline uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

inline uint32_t Be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

inline uint32_t Le32(const uint8_t* p) {
  return (uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}

}  // namespace toolsupport
