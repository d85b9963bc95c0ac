// Path splitting, double-byte aware.
#pragma once

// Settles the double-byte facts once, among the start steps.
void InitLeadByteSet();
