// Program entry. Developer modes and the application join this dispatcher as they are built.
#include <cstdio>

int main(int, char**) {
  std::fputs("welm: the application is not built yet\n", stderr);
  return 2;
}
