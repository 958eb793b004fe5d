// Strings with a length byte and a fixed capacity of at most 255 bytes.
// Assignment cuts to the capacity and concatenation cuts at 255: text is
// shortened, never refused. Comparison is bytewise and case-sensitive.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace runtime {

inline constexpr std::size_t kMaxStringLength = 255;

template <std::size_t N>
class CountedString {
  static_assert(N >= 1 && N <= kMaxStringLength, "a length byte holds at most 255");

 public:
  static constexpr std::size_t kCapacity = N;

  constexpr CountedString() = default;
  constexpr CountedString(std::string_view text) { Assign(text); }  // NOLINT: cuts like an assignment
  constexpr CountedString(const char* text) { Assign(std::string_view(text)); }  // NOLINT
  CountedString(const std::string& text) { Assign(text); }  // NOLINT
  template <std::size_t M>
  constexpr CountedString(const CountedString<M>& other) {  // NOLINT
    Assign(other.view());
  }

  constexpr void Assign(std::string_view text) {
    length_ = static_cast<std::uint8_t>(std::min(text.size(), N));
    std::copy_n(text.data(), length_, bytes_);
  }

  // Appends as much of text as fits.
  constexpr void Append(std::string_view text) {
    const std::size_t room = N - length_;
    const std::size_t n = std::min(room, text.size());
    std::copy_n(text.data(), n, bytes_ + length_);
    length_ = static_cast<std::uint8_t>(length_ + n);
  }
  constexpr void Append(char c) { Append(std::string_view(&c, 1)); }

  // Keeps the first n characters.
  constexpr void Truncate(std::size_t n) {
    if (n < length_) length_ = static_cast<std::uint8_t>(n);
  }

  constexpr std::string_view view() const { return std::string_view(bytes_, length_); }
  std::string str() const { return std::string(view()); }
  constexpr std::size_t size() const { return length_; }
  constexpr bool empty() const { return length_ == 0; }
  constexpr std::uint8_t operator[](std::size_t i) const {
    return static_cast<std::uint8_t>(bytes_[i]);
  }
  constexpr char back() const { return bytes_[length_ - 1]; }

  template <std::size_t M>
  constexpr bool operator==(const CountedString<M>& other) const {
    return view() == other.view();
  }
  constexpr bool operator==(std::string_view other) const { return view() == other; }

 private:
  std::uint8_t length_ = 0;
  char bytes_[N] = {};
};

using String255 = CountedString<255>;

// Concatenation is cut at 255, whatever the capacity it is later assigned to.
template <std::size_t A, std::size_t B>
constexpr String255 operator+(const CountedString<A>& a, const CountedString<B>& b) {
  String255 result(a.view());
  result.Append(b.view());
  return result;
}
template <std::size_t A>
constexpr String255 operator+(const CountedString<A>& a, std::string_view b) {
  String255 result(a.view());
  result.Append(b);
  return result;
}
template <std::size_t B>
constexpr String255 operator+(std::string_view a, const CountedString<B>& b) {
  String255 result(a);
  result.Append(b.view());
  return result;
}

// Upper-cases a to z only; every other byte stays.
constexpr char UpCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Equal when upper-cased as UpCase does: letters a to z only.
constexpr bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (UpCase(a[i]) != UpCase(b[i])) return false;
  }
  return true;
}

}  // namespace runtime
