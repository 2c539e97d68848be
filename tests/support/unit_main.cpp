// Main of the unit tests that link the library's objects directly: there is
// no loader to call DllMain, so the process attach runs here.
#include <gtest/gtest.h>

#include "lifecycle/lifecycle.h"

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (!zel::attach_process())
        return 3;
    const int result = RUN_ALL_TESTS();
    zel::detach_process();
    return result;
}
