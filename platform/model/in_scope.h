// The machine the platform calls reach, for platform/model/platform.cpp alone:
// everything else holds its machine, or opens a MachineScope for it.
#pragma once
#include "platform/model/machine.h"

namespace model {

// The machine of the innermost MachineScope; ModelError when none is open.
Machine& MachineInScope();

}  // namespace model
