#include <cstdio>
int main() { std::fprintf(stderr, "yamltool: not built yet\n"); return 2; }
