// Formatting under the C locale. The program's files are read back in the C
// locale (a "." decimal point), whatever locale the window system has put on
// the process; a writer holds one C_Locale_Scope while it formats numbers.
#pragma once

#include <locale.h>

// Puts the C locale on the calling thread for the scope's lifetime and the
// previous locale back at its end. When the C locale cannot be made the
// thread's locale is left alone.
class C_Locale_Scope {
public:
    C_Locale_Scope()
    {
        static locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
        if (c_locale != static_cast<locale_t>(0))
            previous_ = uselocale(c_locale);
    }
    ~C_Locale_Scope()
    {
        if (previous_ != static_cast<locale_t>(0))
            uselocale(previous_);
    }
    C_Locale_Scope(const C_Locale_Scope&) = delete;
    C_Locale_Scope& operator=(const C_Locale_Scope&) = delete;

private:
    locale_t previous_ = static_cast<locale_t>(0);
};
