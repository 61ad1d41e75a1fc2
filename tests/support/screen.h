// Test helpers that show a frame the way a person sees it.
#pragma once
#include <string>

#include "platform/model/machine.h"

// The 80x25 screen as UTF-8 lines with 24-bit colour escapes, for a terminal.
std::string RenderAnsi(const model::Frame& frame);

// The characters of one 0-based screen row as UTF-8, all 80 of them.
std::string ScreenRow(const model::Frame& frame, int row);
