#include <cstdio>

int main(int, char**) {
    std::printf("robotd\n");
    return 0;
}
