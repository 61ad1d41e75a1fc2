// `drip --record FILE`: the show rendered frame by frame on the model's
// virtual clock into an animated GIF or a PNG still.
#pragma once

// Takes drip's whole command line; returns the exit code. Bad input gets a
// one-line message on stderr and a non-zero code, and leaves no file behind.
int RecordCommand(int argc, char** argv);
