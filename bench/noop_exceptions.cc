// Does nothing either, but links the C++ exception runtime, as the tool
// does: beside the plain no-op it shows what that runtime's start costs.
int main(int argc, char**) {
  if (argc < 0) throw argc;
  return 0;
}
