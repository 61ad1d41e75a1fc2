// SAUCE, the record that art files carry at their end: author, title, size.
#pragma once
#include <string_view>

// Drops a SAUCE record (and the comment block before it) and everything after
// the end-of-file mark that precedes it.
std::string_view WithoutSauce(std::string_view s);
