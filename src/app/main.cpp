/*
 * Hands the command line to RunProgram, which carries out the whole run.
 */
#include "app/run.h"

int main(int argc, char** argv) { return trelkin::RunProgram(argc, argv); }
