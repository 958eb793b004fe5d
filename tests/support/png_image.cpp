#include "support/png_image.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>

#include "support/temp_dir.h"

namespace testing_support {
namespace {

std::uint32_t BigEndian(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at]) << 24 |
                                    static_cast<std::uint8_t>(bytes[at + 1]) << 16 |
                                    static_cast<std::uint8_t>(bytes[at + 2]) << 8 | static_cast<std::uint8_t>(bytes[at + 3]));
}

int Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a);
  const int pb = std::abs(p - b);
  const int pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

bool Inflate(const std::string& compressed, std::vector<std::uint8_t>& out, std::size_t expected) {
  out.resize(expected);
  uLongf size = static_cast<uLongf>(expected);
  const int result = ::uncompress(out.data(), &size, reinterpret_cast<const Bytef*>(compressed.data()),
                                  static_cast<uLong>(compressed.size()));
  return result == Z_OK && size == expected;
}

}  // namespace

std::int64_t PngImage::PixelsNear(std::uint32_t colour, int distance) const {
  const int want[3] = {static_cast<int>(colour >> 16 & 0xFF), static_cast<int>(colour >> 8 & 0xFF),
                       static_cast<int>(colour & 0xFF)};
  std::int64_t count = 0;
  for (std::size_t at = 0; at + 2 < rgb.size(); at += 3) {
    bool near = true;
    for (int c = 0; c < 3; ++c) near = near && std::abs(rgb[at + c] - want[c]) <= distance;
    if (near) ++count;
  }
  return count;
}

std::int64_t PngImage::PixelsNotWhite() const {
  std::int64_t count = 0;
  for (std::size_t at = 0; at + 2 < rgb.size(); at += 3) {
    if (rgb[at] < 240 || rgb[at + 1] < 240 || rgb[at + 2] < 240) ++count;
  }
  return count;
}

bool ReadPng(const std::filesystem::path& path, PngImage& image, std::string& error) {
  const std::string bytes = ReadFile(path);
  if (bytes.size() < 8 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) != 0) {
    error = "no PNG signature";
    return false;
  }
  std::string data;
  int channels = 0;
  for (std::size_t at = 8; at + 12 <= bytes.size();) {
    const std::uint32_t length = BigEndian(bytes, at);
    const std::string kind = bytes.substr(at + 4, 4);
    if (at + 12 + length > bytes.size()) break;
    const std::string body = bytes.substr(at + 8, length);
    at += 12 + length;
    if (kind == "IHDR" && body.size() == 13) {
      image.width = static_cast<int>(BigEndian(body, 0));
      image.height = static_cast<int>(BigEndian(body, 4));
      const int depth = static_cast<std::uint8_t>(body[8]);
      const int type = static_cast<std::uint8_t>(body[9]);
      channels = type == 2 ? 3 : type == 6 ? 4 : 0;
      if (depth != 8 || channels == 0 || body[12] != 0) {
        error = "not 8-bit RGB or RGBA without interlace";
        return false;
      }
    } else if (kind == "IDAT") {
      data += body;
    } else if (kind == "IEND") {
      break;
    }
  }
  if (channels == 0 || image.width <= 0 || image.height <= 0) {
    error = "no image header";
    return false;
  }
  const std::size_t stride = static_cast<std::size_t>(image.width) * channels;
  std::vector<std::uint8_t> raw;
  if (!Inflate(data, raw, (stride + 1) * static_cast<std::size_t>(image.height))) {
    error = "image data that does not inflate to its size";
    return false;
  }
  // Each row undoes its filter against the row above.
  std::vector<std::uint8_t> previous(stride, 0);
  std::vector<std::uint8_t> row(stride);
  image.rgb.clear();
  image.rgb.reserve(static_cast<std::size_t>(image.width) * image.height * 3);
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* line = raw.data() + static_cast<std::size_t>(y) * (stride + 1);
    const int filter = line[0];
    for (std::size_t x = 0; x < stride; ++x) {
      const int a = x >= static_cast<std::size_t>(channels) ? row[x - channels] : 0;
      const int b = previous[x];
      const int c = x >= static_cast<std::size_t>(channels) ? previous[x - channels] : 0;
      const int predictor = filter == 1 ? a : filter == 2 ? b : filter == 3 ? (a + b) / 2 : filter == 4 ? Paeth(a, b, c) : 0;
      if (filter > 4) {
        error = "an unknown row filter";
        return false;
      }
      row[x] = static_cast<std::uint8_t>(line[1 + x] + predictor);
    }
    for (int x = 0; x < image.width; ++x) {
      const std::uint8_t* pixel = row.data() + static_cast<std::size_t>(x) * channels;
      // Transparent pixels show the white of the page beneath.
      const int alpha = channels == 4 ? pixel[3] : 255;
      for (int c = 0; c < 3; ++c) image.rgb.push_back(static_cast<std::uint8_t>((pixel[c] * alpha + 255 * (255 - alpha)) / 255));
    }
    previous.swap(row);
  }
  return true;
}

}  // namespace testing_support
