/*
 * Hands control to TandrelMain, which ends the process itself with an exit code.
 */
#include "update/driver.h"

int main() { TandrelMain(); }
