/* A C caller of the installed library, which defines the lean windows.h
 * itself as well (the build treats warnings as errors). */
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <stdio.h>

#include <zel.h>

int main(void)
{
    char prefix[10];
    int numbers[4];
    if (ZELGetVersion() != 13 ||
        ZELSplitVersion("v01.02.03.04", prefix, &numbers[0], &numbers[1], &numbers[2], &numbers[3]) != 0 ||
        numbers[3] != 4) {
        fputs("the installed library does not answer as it should\n", stderr);
        return 1;
    }
    puts("consumer: interface version 13");
    return 0;
}
