// A private scratch folder for one test, removed with everything in it, and
// an environment variable set for one test and put back afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

struct Temp_Folder {
    std::string path;   // ends without "/"
    Temp_Folder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvel_test_XXXXXX").string();
        // mkdtemp fills in the six X's inside pattern itself, so the string must be writable; on
        // failure it returns null and path stays empty.
        char* made = mkdtemp(pattern.data());
        path = made ? made : "";
    }
    ~Temp_Folder()
    {
        std::error_code ec;
        // An empty path means no folder was made. Passing ec keeps a filesystem error from being
        // thrown out of the destructor.
        if (!path.empty())
            std::filesystem::remove_all(path, ec);
    }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

struct Scoped_Env {
    std::string name;
    // Holds no value when the variable was unset before, which is not the same as set to an empty
    // string.
    std::optional<std::string> saved;
    Scoped_Env(const char* n, const char* value) : name(n)
    {
        if (const char* old = std::getenv(n))
            saved = old;
        // A null value runs the test with the variable unset.
        if (value)
            setenv(n, value, 1);
        else
            unsetenv(n);
    }
    ~Scoped_Env()
    {
        if (saved)
            setenv(name.c_str(), saved->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};

inline void Write_Text_File(const std::string& path, const std::string& text)
{
    // The temporary stream is closed at the semicolon, so the text is written out before the
    // function returns.
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string Read_Text_File(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
