#include "odds/format.h"

#include <cmath>
#include <cstdio>

namespace odds {

std::string Pad(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::string Wrap(std::string_view text, std::size_t width, std::string_view indent) {
  std::string out;
  // The text's own indent starts its first line.
  std::size_t at = std::min(text.find_first_not_of(' '), text.size());
  std::string line(at, ' ');
  bool words = false;  // on the line
  while (at < text.size()) {
    const std::size_t start = text.find_first_not_of(' ', at);
    if (start == std::string_view::npos) break;
    const std::size_t end = std::min(text.find(' ', start), text.size());
    const std::string_view word = text.substr(start, end - start);
    at = end;
    if (words && line.size() + 1 + word.size() > width) {
      out += line + "\n";
      line = std::string(indent);
    } else if (words) {
      line += ' ';
    }
    line += word;
    words = true;
  }
  if (words) out += line + "\n";
  return out;
}

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  // A value that rounds to nothing has no sign worth showing.
  const std::string shown = text;
  if (shown.starts_with('-') && shown.find_first_not_of("-0.") == std::string::npos) return shown.substr(1);
  return shown;
}

std::string SignedFixed(double value, int decimals) {
  const std::string shown = Fixed(value, decimals);
  return shown.starts_with('-') ? shown : "+" + shown;
}

std::string SignedWhole(double value) { return SignedFixed(std::round(value), 0); }

std::string MarkupEscaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace odds
