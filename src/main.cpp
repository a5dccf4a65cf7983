/*
 * Enters the program by handing control to tv::run::run, nothing more.
 */
#include "lib/run.hpp"

int main() { tv::run::run(); }
