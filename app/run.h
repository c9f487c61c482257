// The whole run of the program, from the co-processor check to the exit
// code.
#ifndef GLINTO_APP_RUN_H
#define GLINTO_APP_RUN_H

#include <stdint.h>

// 0 after a normal run; 1 when the picture could not be saved; 255 without
// a numeric co-processor. A failed display set-up ends the program with 1
// from inside.
uint8_t RunProgram();

#endif
