// Tells scripts/test whether this machine runs the 32-bit product under Wine: where the kernel runs no
// 32-bit program, this line never comes, and the Wine tests take the 64-bit twin.
#include <cstdio>

int main() {
  std::puts("32-bit programs run");
  return 0;
}
