// A PNG file read back into pixels, as a browser's screenshot writes it:
// 8 bits a channel, RGB or RGBA, not interlaced.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

struct PngImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // 3 bytes a pixel, row by row

  // The pixels within distance of the colour in every channel.
  std::int64_t PixelsNear(std::uint32_t colour, int distance) const;
  std::int64_t PixelsNotWhite() const;
};

// False, with why in error, for a file that is no such PNG.
bool ReadPng(const std::filesystem::path& path, PngImage& image, std::string& error);

}  // namespace testing_support
