// Program entry of quorvelx64.
#include <cstdio>

int main(int argc, char** argv)
{
    (void)argc;
    (void)argv;
    std::printf("QUORVELx64 ver. 3.14.20\n");
    return 0;
}
