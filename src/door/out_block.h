// Bytes gathered on their way to the caller, a screen's block at a time.
// Made once and kept for the call, so a screen's pages are made once; only
// the part used is ever touched.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace door {

class OutBlock {
 public:
  explicit OutBlock(std::size_t capacity) : bytes_(new char[capacity]), capacity_(capacity) {}

  std::size_t size() const { return size_; }
  std::size_t room() const { return capacity_ - size_; }
  char* data() { return bytes_.get(); }
  std::string_view view() const { return {bytes_.get(), size_}; }
  void Clear() { size_ = 0; }
  void Resize(std::size_t size) { size_ = size; }
  // The caller sees to the room.
  void Append(std::string_view bytes) {
    std::memcpy(bytes_.get() + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
  }

 private:
  std::unique_ptr<char[]> bytes_;
  std::size_t capacity_;
  std::size_t size_ = 0;
};

}  // namespace door
