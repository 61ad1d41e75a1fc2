/*
 * Cuts the trailing record by size first, then the text at its first 1Ah.
 */
#include "host/sauce.h"

std::string_view WithoutSauce(std::string_view s) {
  if (s.size() >= 128 && s.substr(s.size() - 128, 7) == "SAUCE00") {
    size_t comments = static_cast<uint8_t>(s[s.size() - 128 + 104]);
    s.remove_suffix(128);
    // Two comment lines give 5 + 128 = 133 bytes.
    size_t block = 5 + 64 * comments;
    if (comments && s.size() >= block && s.substr(s.size() - block, 5) == "COMNT") s.remove_suffix(block);
  }
  size_t eof = s.find('\x1A');
  if (eof != std::string_view::npos) s = s.substr(0, eof);
  return s;
}

