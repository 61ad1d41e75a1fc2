// How GoogleTest prints the model's values in a failed check.
#pragma once
#include <ostream>

#include "platform/model/machine.h"

namespace model {
inline void PrintTo(const Rgb& c, std::ostream* os) {
  *os << "(" << int(c.red) << ", " << int(c.green) << ", " << int(c.blue) << ")";
}
}  // namespace model
