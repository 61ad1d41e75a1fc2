// `drip --record FILE`: the show rendered frame by frame on the model's
// virtual clock into an animated GIF, a PNG still, or an MP4 or WebM video.
#pragma once
#include "host/command_line.h"
#include "recorder/video_writer.h"

// Records as the command line says; returns the exit code. Bad input gets a
// one-line message on stderr and a non-zero code, and leaves no file behind.
int Record(const CommandLine& line, const recorder::EncoderOptions& tuning = {});

// Parses drip's whole command line and records, for tests and benchmarks.
int RecordCommand(int argc, char** argv);
