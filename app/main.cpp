/*
 * Runs the program and passes its result on as the exit code.
 */
#include "app/run.h"

int main() { return RunProgram(); }
