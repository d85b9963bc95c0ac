// A DLL that lies beside the tests: a program that loads it by its name
// alone has taken a DLL from its own folder.
extern "C" __declspec(dllexport) int TandrelBeside() { return 1; }
