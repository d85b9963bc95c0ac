// The command driver: the program's entry and dispatch.
#pragma once

// Runs the whole program: start, dispatch, and an exit code. Never returns.
[[noreturn]] void TandrelMain();
