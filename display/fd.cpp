// The fatal end of fd: its divide is inline (fd.h), its zero divisor comes here.
#include "fd.h"

#include <cstdlib>

#include "display.h"

namespace display {

void DivideByZero() {
    GAbort(1, "b==0");
    std::abort(); // not reached: GAbort ends the program
}

} // namespace display
