/*
 * Prints the result, report lines and boxes from reading the file DBG_FILE names.
 */
#include "read_fixture.h"
#include <iostream>
TEST_F(Data_File_Test, ZZDebug)
{
    const char* f = getenv("DBG_FILE");
    if (!f) return;
    // Even DBG_BATCH=0 passes 1: only its presence counts.
    int r = Read(f, getenv("DBG_BATCH") ? 1 : 0);
    std::cout << "result " << r << "\n";
    for (auto& l : Take_Report_Lines()) std::cout << "  R: " << l << "\n";
    for (auto& b : Recorded_Boxes()) std::cout << "  B: [" << b.title << "] " << b.text << "\n";
}
