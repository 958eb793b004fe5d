#include "platform/cp437.h"

#include <algorithm>
#include <cstring>

namespace platform {
namespace {

// Bytes 128..255.
constexpr std::array<char16_t, 128> kHighHalf = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 128
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 136
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 144
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 152
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // 160
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // 168
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // 176
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // 184
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // 192
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // 200
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // 208
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // 216
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // 224
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // 232
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // 240
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // 248
};

// A byte's UTF-8 form, padded to a fixed size so that it is copied whole.
struct Utf8Form {
  std::uint8_t bytes[kMaxCp437Utf8Length];
  std::uint8_t length;
};

// Every character of the code page lies in the Basic Multilingual Plane.
constexpr Utf8Form FormOf(char32_t code) {
  if (code < 0x80) return {{static_cast<std::uint8_t>(code), 0, 0}, 1};
  if (code < 0x800) {
    return {{static_cast<std::uint8_t>(0xC0 | (code >> 6)), static_cast<std::uint8_t>(0x80 | (code & 0x3F)), 0}, 2};
  }
  return {{static_cast<std::uint8_t>(0xE0 | (code >> 12)), static_cast<std::uint8_t>(0x80 | ((code >> 6) & 0x3F)),
           static_cast<std::uint8_t>(0x80 | (code & 0x3F))},
          3};
}

constexpr std::array<Utf8Form, 256> kForms = [] {
  std::array<Utf8Form, 256> forms{};
  for (int byte = 0; byte < 256; ++byte) forms[byte] = FormOf(byte < 128 ? char32_t(byte) : kHighHalf[byte - 128]);
  return forms;
}();

// The upper half by code point, for the way back.
struct CodeAndByte {
  char16_t code;
  std::uint8_t byte;
};

constexpr std::array<CodeAndByte, 128> kByCode = [] {
  std::array<CodeAndByte, 128> sorted{};
  for (int i = 0; i < 128; ++i) sorted[i] = {kHighHalf[i], static_cast<std::uint8_t>(128 + i)};
  std::sort(sorted.begin(), sorted.end(), [](const CodeAndByte& a, const CodeAndByte& b) { return a.code < b.code; });
  return sorted;
}();

}  // namespace

char32_t Cp437ToUnicode(std::uint8_t byte) {
  if (byte < 128) return byte;
  return kHighHalf[byte - 128];
}

std::optional<std::uint8_t> UnicodeToCp437(char32_t code) {
  if (code < 128) return static_cast<std::uint8_t>(code);
  const auto found = std::lower_bound(kByCode.begin(), kByCode.end(), code,
                                      [](const CodeAndByte& entry, char32_t c) { return entry.code < c; });
  if (found == kByCode.end() || found->code != code) return std::nullopt;
  return found->byte;
}

void AppendCp437AsUtf8(std::uint8_t byte, std::string& out) {
  const Utf8Form& form = kForms[byte];
  out.append(reinterpret_cast<const char*>(form.bytes), form.length);
}

std::size_t Cp437ToUtf8(std::span<const std::uint8_t> text, std::uint8_t* out) {
  std::uint8_t* const start = out;
  for (const std::uint8_t byte : text) {
    // Three bytes copied whatever the length: a fixed-size copy is one move,
    // and out has the room.
    const Utf8Form& form = kForms[byte];
    std::memcpy(out, form.bytes, kMaxCp437Utf8Length);
    out += form.length;
  }
  return static_cast<std::size_t>(out - start);
}

std::size_t Cp437Utf8Length(std::uint8_t byte) { return kForms[byte].length; }

}  // namespace platform
