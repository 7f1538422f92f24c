// One number in a width-12 text field whose format follows the magnitude, as
// the data and results writers put their values.
#pragma once

#include <cstdio>
#include <string>

// The field for value: " %12.3f " for zero; " %12.4e " below 1e-4 and from
// 1e5 upward (and for values that are not finite); " %12.2f " from 1000,
// " %12.4f " from 10, " %12.5f " from 1, " %12.6f " from 0.1 and " %12.7f "
// below that. The magnitude decides, so a value and its negative share a
// format. Always written as in the C locale (a decimal point).
std::string Format_Value_Text(double value);

// Writes that field to file. 0 on success, 1 when the write failed.
int Format_Value(FILE* file, double value);
