/*
 * Hands the arguments to program_entry and returns its exit code.
 */
#include "velka-ti/cli/entry.h"

int main(int argc, char** argv) { return velka::cli::program_entry(argc, argv); }
