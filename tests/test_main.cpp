// Entry of every test program: the tests run without a display and with
// the program's text handling in the C locale.
#include <clocale>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    setlocale(LC_ALL, "C");
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
