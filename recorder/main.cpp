// The recorder on its own, for trying it out without the player.
#include "recorder/record.h"

int main(int argc, char** argv) { return RecordCommand(argc, argv); }
