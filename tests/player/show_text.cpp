/*
 * Builds the text the show should leave on screen, compares it with the emulated terminal's rows,
 * and helps run shell commands.
 */
#include "show_text.h"

#include <stdio.h>

#include "host/cp437.h"
#include "intro/intro.h"

std::string ArtRow(int r) {
  std::string s;
  for (int c = 0; c < ArtColumns; ++c) AppendUtf8(s, Cp437ToUnicode(LeftArt.cells[r][c].character));
  for (int c = 0; c < ArtColumns; ++c) AppendUtf8(s, Cp437ToUnicode(RightArt.cells[r][c].character));
  return s;
}

// The first byte is the length: 3, 'a', 'b', 'c' gives "abc".
std::string Credit(const uint8_t* line) { return std::string(reinterpret_cast<const char*>(line + 1), line[0]); }

bool ArtworkInPlace(VtermScreen& s) {
  // substr counts UTF-8 bytes, not cells: 30 bytes of three-byte block characters are ten columns.
  return s.Text(2, 2, 76) == ArtRow(0) && s.Text(21, 2, 76).substr(0, 30) == ArtRow(19).substr(0, 30);
}

std::string RightTrimmed(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n')) s.pop_back();
  return s;
}

std::string Capture(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  pclose(p);
  return out;
}

std::string Quote(const std::string& s) {
  std::string q = "'";
  // Nothing escapes a quote inside single quotes, so close, add \' and reopen: a'b becomes
  // 'a'\''b'.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}
