#include "host/screen_text.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/utf8.h"
#include "host/cp437.h"
#include "host/sauce.h"
#include "host/text_terminal.h"

namespace {

constexpr size_t MaxFileBytes = 16 << 20;

}  // namespace

void ClearScreenText(uint8_t cells[ScreenTextBytes]) {
  for (int i = 0; i < ScreenTextBytes; i += 2) {
    cells[i] = ' ';
    cells[i + 1] = 0x07;
  }
}

bool ParseScreenText(std::string_view bytes, uint8_t cells[ScreenTextBytes], std::string& error,
                     const Rgb8* palette) {
  bytes = WithoutSauce(bytes);
  TextEncoding encoding = utf8::IsValid(bytes.data(), bytes.size()) ? TextEncoding::Utf8 : TextEncoding::Cp437;
  return PrintOnTextTerminal(bytes, encoding, TextLayout::Flowing, palette, cells, error);
}

bool LoadScreenFile(const std::string& path, uint8_t cells[ScreenTextBytes], std::string& error) {
  ClearScreenText(cells);
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = path + ": " + strerror(errno);
    return false;
  }
  std::string bytes;
  struct stat info;
  if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    error = path + ": is a directory";
    close(fd);
    return false;
  }
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = path + ": " + strerror(errno);
      close(fd);
      return false;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
    if (bytes.size() > MaxFileBytes) {
      error = path + ": too large for a screen (over 16 MiB)";
      close(fd);
      return false;
    }
  }
  close(fd);
  std::string why;
  if (!ParseScreenText(bytes, cells, why)) {
    error = path + ": " + why;
    ClearScreenText(cells);
    return false;
  }
  return true;
}

bool ParseTmuxCapture(std::string_view bytes, uint8_t cells[ScreenTextBytes], std::string& error,
                      const Rgb8* palette) {
  return PrintOnTextTerminal(bytes, TextEncoding::Utf8, TextLayout::Grid, palette, cells, error);
}

bool ParseVcsa(std::string_view vcsa, std::string_view unicode, uint8_t cells[ScreenTextBytes],
               std::string& error) {
  ClearScreenText(cells);
  if (vcsa.size() < 4) {
    error = "console contents too short";
    return false;
  }
  size_t rows = static_cast<uint8_t>(vcsa[0]), columns = static_cast<uint8_t>(vcsa[1]);
  if (vcsa.size() < 4 + rows * columns * 2) {
    error = "console contents shorter than the console";
    return false;
  }
  bool have_unicode = unicode.size() >= rows * columns * 4;
  for (size_t r = 0; r < rows && r < ScreenRows; ++r) {
    for (size_t c = 0; c < columns && c < ScreenColumns; ++c) {
      size_t i = r * columns + c;
      uint8_t character = static_cast<uint8_t>(vcsa[4 + i * 2]);
      uint8_t attribute = static_cast<uint8_t>(vcsa[4 + i * 2 + 1]) & 0x7F;
      if (have_unicode) {
        uint32_t u;
        memcpy(&u, unicode.data() + i * 4, 4);
        int code = UnicodeToCp437(u);
        if (code >= 0) character = static_cast<uint8_t>(code);
      }
      uint8_t* cell = cells + (r * ScreenColumns + c) * 2;
      cell[0] = character;
      cell[1] = attribute;
    }
  }
  return true;
}
