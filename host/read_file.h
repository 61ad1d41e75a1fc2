// Reading a file or a descriptor whole, up to a cap on its size, for the
// screens, consoles and fonts the host programs take from outside.
#pragma once
#include <stddef.h>

#include <string>

enum class ReadStatus { More, End, Failed, TooLarge };

// One read of fd onto the end of out: More when more may come (also after a
// read a signal interrupted), End at the end, Failed with errno telling why,
// TooLarge once out holds more than limit bytes.
ReadStatus ReadOnce(int fd, size_t limit, std::string& out);

// Reads fd to its end onto out: End, Failed or TooLarge.
ReadStatus ReadToEnd(int fd, size_t limit, std::string& out);

// The one-line error for a read of `name` that ended in Failed (from errno,
// so made before anything else can change it) or TooLarge: "NAME: too large
// for WHAT (over N MiB)".
std::string ReadError(const std::string& name, ReadStatus status, size_t limit, const char* what);

// The file at path, whole. False with a ReadError when it cannot be opened or
// read, is a directory or holds more than limit bytes.
bool ReadWholeFile(const std::string& path, size_t limit, const char* what, std::string& out, std::string& error);
