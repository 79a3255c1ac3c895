// The fatal end of fd: its divide is inline (render/fixed.h), its zero divisor comes here.
#include <cstdlib>

#include "../render/fixed.h"
#include "asm.h"

void DivideByZero() {
    GAbort(1, "b==0");
    std::abort(); // not reached: GAbort ends the program
}
