#include "update/update.h"

#include "runtime/lifecycle.h"
#include "update/exit_codes.h"

void RunUpdate() { EndProgram(ExitCannotWrite); }
