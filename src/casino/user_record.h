// One record of the BBS user file "USER.LST": 585 bytes, of which the door
// reads the name, the K-byte tallies, the upload and download counts and the
// time bank. Every other byte is carried through unchanged.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "runtime/real48.h"

namespace casino {

inline constexpr std::size_t kUserRecordSize = 585;

// The 16-bit fields of the record hold their ends rather than wrap: a wrapped
// time bank would turn a winner's minutes negative.
inline std::int16_t HoldIn16Bits(std::int64_t value) {
  return static_cast<std::int16_t>(std::clamp<std::int64_t>(value, INT16_MIN, INT16_MAX));
}

struct UserRecordImage {
  static constexpr std::size_t kNameOffset = 0;
  static constexpr std::size_t kUploadKOffset = 452;
  static constexpr std::size_t kDownloadKOffset = 458;
  static constexpr std::size_t kUploadsOffset = 474;
  static constexpr std::size_t kDownloadsOffset = 476;
  static constexpr std::size_t kTimeBankOffset = 490;

  std::array<std::uint8_t, kUserRecordSize> bytes{};

  // The length byte, then that many characters.
  std::string_view Name() const { return NameIn(bytes); }
  // The name of a record where it lies, as read in place from the file.
  static std::string_view NameIn(std::span<const std::uint8_t> record) {
    return std::string_view(reinterpret_cast<const char*>(record.data() + kNameOffset + 1), record[kNameOffset]);
  }
  void SetName(std::string_view name) {
    const std::size_t n = std::min<std::size_t>(name.size(), 255);
    bytes[kNameOffset] = static_cast<std::uint8_t>(n);
    std::memcpy(bytes.data() + kNameOffset + 1, name.data(), n);
  }

  runtime::Real48 UploadK() const { return RealAt(kUploadKOffset); }
  runtime::Real48 DownloadK() const { return RealAt(kDownloadKOffset); }
  void SetUploadK(runtime::Real48 value) { SetRealAt(kUploadKOffset, value); }
  void SetDownloadK(runtime::Real48 value) { SetRealAt(kDownloadKOffset, value); }

  std::int16_t Uploads() const { return Int16At(kUploadsOffset); }
  std::int16_t Downloads() const { return Int16At(kDownloadsOffset); }
  std::int16_t TimeBank() const { return Int16At(kTimeBankOffset); }
  void SetUploads(std::int16_t value) { SetInt16At(kUploadsOffset, value); }
  void SetDownloads(std::int16_t value) { SetInt16At(kDownloadsOffset, value); }
  void SetTimeBank(std::int16_t value) { SetInt16At(kTimeBankOffset, value); }

 private:
  runtime::Real48 RealAt(std::size_t offset) const {
    runtime::Real48::Bytes raw;
    std::memcpy(raw.data(), bytes.data() + offset, raw.size());
    return runtime::Real48::FromBytes(raw);
  }
  void SetRealAt(std::size_t offset, runtime::Real48 value) {
    std::memcpy(bytes.data() + offset, value.bytes().data(), runtime::Real48::kSize);
  }
  // Little-endian, as the file stores them.
  std::int16_t Int16At(std::size_t offset) const {
    return static_cast<std::int16_t>(bytes[offset] | (bytes[offset + 1] << 8));
  }
  void SetInt16At(std::size_t offset, std::int16_t value) {
    const auto raw = static_cast<std::uint16_t>(value);
    bytes[offset] = static_cast<std::uint8_t>(raw & 0xFF);
    bytes[offset + 1] = static_cast<std::uint8_t>(raw >> 8);
  }
};

}  // namespace casino
