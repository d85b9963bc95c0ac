// Does nothing: what a run of any statically linked program costs at least.
int main() { return 0; }
