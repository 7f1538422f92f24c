#include "shell/ini_file.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/kernel.h"
#include "shell/buffer_folder.h"
#include "shell/system_info.h"

namespace {

// A settings file is a few hundred bytes; anything this large is not one.
constexpr size_t Ini_Size_Limit = 1 << 20;
// Each value is taken with the limit of the fields' file calls.
constexpr size_t Ini_Value_Limit = 256;

std::string Trim(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
        --e;
    return s.substr(b, e - b);
}

// A value without line breaks, so that a written file reads back as written.
std::string One_Line(const char* text)
{
    std::string s;
    for (const char* p = text; *p; ++p)
        if (*p != '\n' && *p != '\r')
            s += *p;
    return s;
}

void Set_Field(char* field, size_t size, const std::string* value, const char* missing)
{
    Copy_Text(field, size, value ? value->c_str() : missing, Ini_Value_Limit);
}

}  // namespace

int Parse_Ini_Text(const std::string& text, Ini_File* ini, int* bad_lines)
{
    ini->entries.clear();
    if (bad_lines)
        *bad_lines = 0;
    if (text.size() > Ini_Size_Limit)
        return 1;
    size_t pos = 0;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        pos = 3;

    // A line that is not in the format is passed over alone: the user's
    // other settings stay (and are written back at exit).
    std::vector<Ini_Entry> entries;
    std::string section;
    bool have_section = false;
    auto bad = [&]() {
        if (bad_lines)
            ++*bad_lines;
    };
    while (pos < text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = Trim(text.substr(pos, end - pos));
        // LF, CRLF and CR line ends.
        pos = end;
        if (pos < text.size())
            pos += (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') ? 2 : 1;

        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line.find('\0') != std::string::npos) {
            bad();
            continue;
        }
        if (line[0] == '[') {
            // The keys under a broken section line belong to no known section.
            have_section = false;
            if (line.back() != ']') {
                bad();
                continue;
            }
            section = Trim(line.substr(1, line.size() - 2));
            if (section.empty()) {
                bad();
                continue;
            }
            have_section = true;
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos || !have_section) {
            bad();
            continue;
        }
        Ini_Entry entry;
        entry.section = section;
        entry.key = Trim(line.substr(0, eq));
        entry.value = Trim(line.substr(eq + 1));
        if (entry.key.empty()) {
            bad();
            continue;
        }
        // A value in matching quotes is taken without them.
        if (entry.value.size() >= 2 && (entry.value[0] == '"' || entry.value[0] == '\'') &&
            entry.value.back() == entry.value[0])
            entry.value = entry.value.substr(1, entry.value.size() - 2);
        entries.push_back(std::move(entry));
    }
    ini->entries = std::move(entries);
    return 0;
}

int Load_Ini_File(const std::string& path, Ini_File* ini)
{
    ini->entries.clear();
    FILE* f = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
    if (!f)
        return 1;
    std::string text;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        text.append(chunk, n);
        if (text.size() > Ini_Size_Limit)
            break;
    }
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed)
        return 1;
    return Parse_Ini_Text(text, ini) == 0 ? 0 : 2;
}

const std::string* Ini_Value(const Ini_File* ini, const char* section, const char* key)
{
    for (const Ini_Entry& e : ini->entries)
        if (strcasecmp(e.section.c_str(), section) == 0 && strcasecmp(e.key.c_str(), key) == 0)
            return &e.value;
    return nullptr;
}

std::string Ini_File_Path()
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    // XDG base directories count only when absolute.
    if (xdg && xdg[0] == '/')
        base = xdg;
    else {
        std::string home = Kernel_Home_Folder();
        if (home.empty())
            return std::string();
        base = home + "/.config";
    }
    return base + "/quorvel/quorvel.ini";
}

std::string Default_Editor_Program()
{
    if (access("/usr/bin/editor", X_OK) == 0)
        return "/usr/bin/editor";
    return "xdg-open";
}

std::string Default_Paint_Program()
{
    return "xdg-open";
}

int Read_Ini_File(System_Info_Record* si)
{
    return Read_Ini_File_At(si, Ini_File_Path());
}

std::string Start_Folder(const char* fallback)
{
    char cwd[1024];
    if (!getcwd(cwd, sizeof cwd) || !cwd[0])
        return fallback ? fallback : "";
    std::string folder = cwd;
    if (folder.back() != '/')
        folder += '/';
    return folder;
}

int Read_Ini_File_At(System_Info_Record* si, const std::string& path)
{
    Copy_Text(si->Ini_Path, sizeof si->Ini_Path, path.c_str());
    const std::string paint_default = Default_Paint_Program();
    const std::string editor_default = Default_Editor_Program();
    Copy_Text(si->Paint_Program, sizeof si->Paint_Program, paint_default.c_str());
    Copy_Text(si->Data_Extension, sizeof si->Data_Extension, "*.dat");
    // Without a setting of its own the Open and Save dialogs start in the
    // folder the program was started from (where a user's survey files
    // are), not in the program's own folder.
    const std::string start = Start_Folder(si->Program_Folder);
    Copy_Text(si->Input_Folder, sizeof si->Input_Folder, start.c_str());
    Copy_Text(si->Output_Folder, sizeof si->Output_Folder, start.c_str());

    Ini_File ini;
    if (Load_Ini_File(path, &ini) != 0)
        return 1;   // Graphics_File_Type keeps its initial JPEG

    auto folder = [&](const char* key) {
        const std::string* v = Ini_Value(&ini, "files", key);
        return (v && !v->empty()) ? v : nullptr;
    };
    Set_Field(si->Paint_Program, sizeof si->Paint_Program, Ini_Value(&ini, "programs", "paint"),
              paint_default.c_str());
    Set_Field(si->Editor_Program, sizeof si->Editor_Program, Ini_Value(&ini, "programs", "editor"),
              editor_default.c_str());
    Set_Field(si->Data_Extension, sizeof si->Data_Extension, Ini_Value(&ini, "files", "extension"), "*.dat");
    Set_Field(si->Input_Folder, sizeof si->Input_Folder, folder("input"), start.c_str());
    Set_Field(si->Output_Folder, sizeof si->Output_Folder, folder("output"), start.c_str());

    // Read and not used: the file always says Yes.
    (void)Ini_Value(&ini, "Settings", "Pentium 4 Optimisation");

    const std::string* type = Ini_Value(&ini, "Settings", "Graphics file type");
    switch (type && !type->empty() ? (*type)[0] : 'b') {
    case 'j': si->Graphics_File_Type = 1; break;
    case 'p': si->Graphics_File_Type = 2; break;
    case 't': si->Graphics_File_Type = 3; break;
    case 'g': si->Graphics_File_Type = 4; break;
    default: si->Graphics_File_Type = 0; break;
    }

    // "C:" (or any text that begins with "C") stands for no buffer setting,
    // as in files from older versions.
    Set_Field(si->Ini_Buffer_Folder, sizeof si->Ini_Buffer_Folder, Ini_Value(&ini, "files", "buffer"), "");
    si->Ini_Buffer_Flag = (si->Ini_Buffer_Folder[0] != '\0' && si->Ini_Buffer_Folder[0] != 'C') ? 1 : 0;

    // The most threads a run uses (OMP_NUM_THREADS wins); absent, 0 or not a
    // number: every core.
    const std::string* threads = Ini_Value(&ini, "Settings", "Threads");
    si->Ini_Thread_Limit = threads ? std::max(0, std::min(std::atoi(threads->c_str()), 160)) : 0;
    return 0;
}

std::string Format_Ini_Text(const System_Info_Record* si)
{
    auto folder = [](const char* text) {
        std::string s = One_Line(text);
        if (s.empty() || s.back() != '/')
            s += '/';
        return s;
    };
    static const char* const type_names[] = {"bmp", "jpeg", "png", "tiff", "gif"};
    int type = si->Graphics_File_Type;
    const char* type_name = (type >= 1 && type <= 4) ? type_names[type] : "bmp";

    std::string text;
    text += "[programs]\n";
    text += "paint=" + One_Line(si->Paint_Program) + "\n";
    text += "editor=" + One_Line(si->Editor_Program) + "\n";
    text += "[files]\n";
    text += "extension=" + One_Line(si->Data_Extension) + "\n";
    text += "input=" + folder(si->Input_Folder) + "\n";
    text += "output=" + folder(si->Output_Folder) + "\n";
    if (si->Ini_Buffer_Flag == 1)
        text += "buffer=" + One_Line(si->Ini_Buffer_Folder) + "\n";
    text += "[Settings]\n";
    text += "Pentium 4 Optimisation=Yes\n";
    text += std::string("Graphics file type=") + type_name + "\n";
    if (si->Ini_Thread_Limit > 0)
        text += "Threads=" + std::to_string(si->Ini_Thread_Limit) + "\n";
    return text;
}

int Write_Ini_File(const System_Info_Record* si)
{
    return Write_Ini_File_At(si, si->Ini_Path);
}

int Write_Ini_File_At(const System_Info_Record* si, const std::string& path)
{
    if (path.empty())
        return 1;
    std::error_code ec;
    std::filesystem::path target(path);
    // A settings file kept elsewhere and linked here is written where it lives.
    if (std::filesystem::is_symlink(target, ec)) {
        std::filesystem::path real = std::filesystem::weakly_canonical(target, ec);
        if (!ec)
            target = real;
    }
    if (target.has_parent_path())
        std::filesystem::create_directories(target.parent_path(), ec);

    // The new text goes to a temporary file that replaces the old one only
    // when complete, so an interrupted write never leaves half a file.
    const std::string text = Format_Ini_Text(si);
    const std::string final_path = target.string();
    // Several runs may end at once: each writes its own temporary file.
    const std::string temp = final_path + ".new" + std::to_string(static_cast<long>(getpid()));
    unlink(temp.c_str());
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return 1;
    size_t done = 0;
    bool ok = true;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (close(fd) != 0)
        ok = false;
    if (!ok || std::rename(temp.c_str(), final_path.c_str()) != 0) {
        unlink(temp.c_str());
        return 1;
    }
    return 0;
}
