// The entry point. The desktop shell is not built yet: this build only proves the tree links.
#include <cstdio>

int main() {
  std::puts("velmora: the desktop shell is not built yet; there is nothing to start.");
  return 0;
}
