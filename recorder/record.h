// `drip --record FILE`: the show rendered frame by frame on the model's
// virtual clock into an animated GIF, a PNG still, or an MP4 or WebM video.
#pragma once
#include "recorder/video_writer.h"
#include "run/settings.h"

// Records as the settings say; returns the exit code. Bad input gets a
// one-line message on stderr and a non-zero code, and leaves no file behind.
int Record(const run::Settings& settings, const recorder::EncoderOptions& tuning = {});

// Parses drip's whole command line and records, for tests and benchmarks.
int RecordCommand(int argc, char** argv);
