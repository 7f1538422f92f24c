// One number in a width-12 text field whose format follows the magnitude.
#include "shell/format_value.h"

#include <cmath>
#include <cstdio>

#include "shell/c_locale_scope.h"

namespace {

const char* Value_Format(double value)
{
    // Has to come first, or zero would count as below 1e-4 and be written with an exponent.
    if (value == 0.0)
        return " %12.3f ";
    double a = std::fabs(value);
    // NaN fails every comparison, so without the isfinite test it would fall through to the last
    // format.
    if (!std::isfinite(a) || a < 1e-4 || a >= 1e5)
        return " %12.4e ";
    if (a >= 1000.0)
        return " %12.2f ";
    if (a >= 10.0)
        return " %12.4f ";
    if (a >= 1.0)
        return " %12.5f ";
    if (a >= 0.1)
        return " %12.6f ";
    return " %12.7f ";
}

}  // namespace

std::string Format_Value_Text(double value)
{
    char field[64];
    int n;
    {
        C_Locale_Scope locale;
        n = snprintf(field, sizeof field, Value_Format(value), value);
    }
    if (n < 0)
        return std::string();
    // snprintf returns the length it needed, which can exceed the buffer, so at most the 63
    // characters stored are copied.
    return std::string(field, static_cast<size_t>(n) < sizeof field ? static_cast<size_t>(n)
                                                                     : sizeof field - 1);
}

int Format_Value(FILE* file, double value)
{
    std::string field = Format_Value_Text(value);
    // An empty field means that formatting failed, and is reported like a failed write.
    if (file == nullptr || field.empty())
        return 1;
    return fwrite(field.data(), 1, field.size(), file) == field.size() ? 0 : 1;
}
