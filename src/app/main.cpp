/*
 * Hands the command line to RunGame and exits with its status.
 */
#include "app/runner.h"

int main(int argc, char** argv) { return nest::RunGame(argc, argv); }
