#include "runtime/paths.h"

void InitLeadByteSet() {}
