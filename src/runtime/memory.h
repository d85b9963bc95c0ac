// The program's memory. The runtime replaces the global operator new and
// delete: every block comes from the process heap, and the runtime keeps the
// set of the blocks it handed out. A request that cannot be met raises the
// reserved out-of-memory instance; releasing a block the runtime did not hand
// out (a wrong or a second release) raises the reserved invalid-pointer one.
// The nothrow forms of new answer null instead, as they promise.
#pragma once

// The base runtime's memory set-up; also what keeps the replacement linked
// into every program that starts the runtime.
void InitMemory();
