// The gentle show, for the host's front ends: run::RunShow with Style::Gentle.
#pragma once
#include <stdint.h>

namespace run {

// The background and the border move to a new random colour every this many
// frames (half a second), in a straight line of linear light, so their
// luminance turns at most twice a second.
constexpr uint32_t DriftFrames = 35;
// The closing's flash to one colour and its fade back take this many frames each.
constexpr int FlashFrames = 35;
constexpr int FadeBackFrames = 35;

// The show as a program for the machine, gently.
void GentleShowProgram();

}  // namespace run
