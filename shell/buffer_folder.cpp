#include "shell/buffer_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/kernel.h"
#include "platform/reporter.h"
#include "shell/file_names.h"
#include "shell/system_info.h"

namespace {

constexpr uint64_t Search_Minimum_Free = 200000;            // below this a folder is not worth it
constexpr uint64_t Search_Enough_Free = 67108864;           // 64 MiB
constexpr uint64_t Check_Enough_Free = 33554432;            // 32 MiB
constexpr uint64_t Assumed_Free_After_Test = 8589934592ULL; // 8 GiB
// Buffer_Folder is kept whole in 256 bytes (its copies and the trace path
// use that limit); a longer folder would be cut into another folder's name.
constexpr size_t Folder_Text_Limit = 255;

std::string With_Slash(std::string folder)
{
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

bool Is_Writable_Folder(const std::string& path)
{
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           access(path.c_str(), W_OK | X_OK) == 0;
}

// Opens a buffer-folder file for writing, created anew; never through a link.
int Open_New_File(const std::string& path)
{
    return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// When no folder had room: write 64 MiB into the folder; if that works the
// folder is assumed to have 8 GiB (its file system reported less than it holds).
void Test_Write_Fallback_Folder(System_Info_Record* si)
{
    // Named for this process: another run may be testing the same folder.
    std::string path = Make_File_Path(si->Buffer_Folder, "temp.bin." + std::to_string(static_cast<long>(getpid())));
    int fd = Open_New_File(path);
    if (fd < 0)
        return;
    std::vector<char> block(2097152, '\0');
    bool whole = true;
    for (int i = 0; i < 32 && whole; ++i) {
        size_t done = 0;
        while (done < block.size()) {
            ssize_t n = write(fd, block.data() + done, block.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                whole = false;
                break;
            }
            done += static_cast<size_t>(n);
        }
    }
    if (close(fd) != 0)
        whole = false;
    unlink(path.c_str());
    if (whole)
        si->Buffer_Free_Bytes = static_cast<int64_t>(Assumed_Free_After_Test);
}

// The run folder of this process, without its final "/"; a fixed array so
// that the termination handler can read it.
char Run_Folder_Path[1024] = "";
bool Run_Folder_Exit_Registered = false;

// The kernel's directory entries, read without the C library's allocating
// directory stream (this runs in a signal handler too).
struct Linux_Dirent64 {
    uint64_t d_ino;
    int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

// Removes the entry name of the folder parent_fd, and everything below it
// when it is a folder. Never follows a link: a link is removed as a name.
void Remove_Entry_At(int parent_fd, const char* name, int depth)
{
    if (unlinkat(parent_fd, name, 0) == 0 || (errno != EISDIR && errno != EPERM))
        return;
    if (depth > 8)
        return;
    const int fd = openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    alignas(8) char buffer[4096];
    // Passes over the listing until one finds nothing left to remove (the
    // listing changes under the reader as entries go).
    for (int pass = 0; pass < 64; ++pass) {
        int found = 0;
        lseek(fd, 0, SEEK_SET);
        for (;;) {
            const long n = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            for (long at = 0; at < n;) {
                const Linux_Dirent64* d = reinterpret_cast<const Linux_Dirent64*>(buffer + at);
                at += d->d_reclen;
                const char* entry = d->d_name;
                if (entry[0] == '.' && (entry[1] == '\0' || (entry[1] == '.' && entry[2] == '\0')))
                    continue;
                ++found;
                Remove_Entry_At(fd, entry, depth + 1);
            }
        }
        if (found == 0)
            break;
    }
    close(fd);
    unlinkat(parent_fd, name, AT_REMOVEDIR);
}

// Removes the folder path and everything in it.
void Remove_Folder_Tree(const char* path)
{
    if (path == nullptr || path[0] != '/')
        return;
    Remove_Entry_At(AT_FDCWD, path, 0);
}

void Remove_Run_Folder_At_Exit() { Remove_Run_Folder(); }

std::string Host_Name()
{
    char host[256] = "";
    if (gethostname(host, sizeof host - 1) != 0 || host[0] == '\0')
        std::strcpy(host, "host");
    host[sizeof host - 1] = '\0';
    std::string out;
    // Kept short and free of "/" and ".", which the name's layout uses.
    for (const char* p = host; *p && out.size() < 32; ++p)
        out += (*p == '/' || *p == '.') ? '_' : *p;
    return out;
}

}  // namespace

int Parse_Run_Folder_Name(const char* name, long* pid, std::string* host)
{
    // "run.<pid>.<host>.XXXXXX"
    if (std::strncmp(name, "run.", 4) != 0)
        return 0;
    const char* p = name + 4;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(p, &end, 10);
    if (end == p || errno != 0 || value <= 0 || *end != '.')
        return 0;
    const std::string rest = end + 1;
    const size_t dot = rest.rfind('.');
    if (dot == std::string::npos || dot == 0 || rest.size() - dot - 1 != 6)
        return 0;
    *pid = value;
    *host = rest.substr(0, dot);
    return 1;
}

int Remove_Stale_Run_Folders(const std::string& drive_folder)
{
    const std::string folder = With_Slash(drive_folder);
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return 0;
    const std::string host = Host_Name();
    std::vector<std::string> stale;
    while (const dirent* d = readdir(dir)) {
        long pid = 0;
        std::string owner;
        if (!Parse_Run_Folder_Name(d->d_name, &pid, &owner) || owner != host)
            continue;
        const std::string path = folder + d->d_name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
            continue;
        bool gone = kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
        // Our own number on a folder that is not ours: left by an earlier
        // process that had the number before us.
        if (static_cast<pid_t>(pid) == getpid() && path != Run_Folder_Path)
            gone = true;
        if (gone)
            stale.push_back(path);
    }
    closedir(dir);
    for (const std::string& path : stale)
        Remove_Folder_Tree(path.c_str());
    return static_cast<int>(stale.size());
}

int Open_Run_Folder(System_Info_Record* si)
{
    const std::string drive = With_Slash(si->Buffer_Folder);
    if (si->Buffer_Folder[0] != '/')
        return 1;
    Remove_Stale_Run_Folders(drive);
    std::string pattern = drive + "run." + std::to_string(static_cast<long>(getpid())) + "." + Host_Name() + ".XXXXXX";
    if (pattern.size() + 1 > Folder_Text_Limit)
        return 1;
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr)
        return 1;
    if (Run_Folder_Path[0] && std::strcmp(Run_Folder_Path, name.data()) != 0)
        Remove_Folder_Tree(Run_Folder_Path);
    Copy_Text(Run_Folder_Path, sizeof Run_Folder_Path, name.data());
    if (!Run_Folder_Exit_Registered) {
        Run_Folder_Exit_Registered = true;
        std::atexit(Remove_Run_Folder_At_Exit);
    }
    Copy_Text(si->Buffer_Drive_Folder, sizeof si->Buffer_Drive_Folder, drive.c_str(), 256);
    Copy_Text(si->Buffer_Folder, sizeof si->Buffer_Folder, (std::string(name.data()) + "/").c_str(), 256);
    return 0;
}

void Remove_Run_Folder()
{
    if (Run_Folder_Path[0] == '\0')
        return;
    const int saved = errno;
    Remove_Folder_Tree(Run_Folder_Path);
    Run_Folder_Path[0] = '\0';
    errno = saved;
}

const char* Current_Run_Folder() { return Run_Folder_Path; }

void Append_Folder_Slash(char* folder, size_t size)
{
    size_t n = std::strlen(folder);
    if ((n == 0 || folder[n - 1] != '/') && n + 1 < size) {
        folder[n] = '/';
        folder[n + 1] = '\0';
    }
}

std::vector<std::string> Buffer_Folder_Candidates()
{
    std::vector<std::string> raw;
    const char* tmpdir = std::getenv("TMPDIR");
    if (tmpdir && *tmpdir)
        raw.push_back(tmpdir);
    raw.push_back("/var/tmp");
    raw.push_back("/tmp");
    std::string home = Kernel_Home_Folder();
    if (!home.empty())
        raw.push_back(home);

    std::vector<std::string> out;
    for (std::string c : raw) {
        while (c.size() > 1 && c.back() == '/')
            c.pop_back();
        bool seen = false;
        for (const std::string& o : out)
            seen = seen || o == c;
        if (!seen)
            out.push_back(c);
    }
    return out;
}

int Make_Private_Folder(const std::string& path, bool* created)
{
    *created = false;
    std::string dir = path;
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    if (dir.empty())
        return 1;
    if (mkdir(dir.c_str(), 0700) == 0)
        *created = true;
    else if (errno != EEXIST)
        return 1;

    // Open without following a link and look at what was opened, so that the
    // folder checked is the folder tightened: in a shared folder such as /tmp
    // another user may have put a link or a folder of their own at this name.
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return 1;
    struct stat st;
    int rc = 0;
    if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
        rc = 1;
    else if ((st.st_mode & 07777) != 0700 && fchmod(fd, 0700) != 0)
        rc = 1;
    close(fd);
    return rc;
}

int Create_Probe_File(const std::string& folder)
{
    std::string path = Make_File_Path(folder, Buffer_Probe_File_Name);
    int fd = Open_New_File(path);
    if (fd < 0)
        return 1;
    close(fd);
    unlink(path.c_str());
    return 0;
}

void Find_Buffer_Drive(System_Info_Record* si)
{
    Find_Buffer_Folder_Among(si, Buffer_Folder_Candidates());
}

void Find_Buffer_Folder_Among(System_Info_Record* si, const std::vector<std::string>& candidates)
{
    si->Buffer_Folder[0] = '\0';
    uint64_t best = Search_Minimum_Free;
    std::string chosen;
    std::vector<std::string> made;   // private folders this search created

    for (const std::string& candidate : candidates) {
        if (!Is_Writable_Folder(candidate))
            continue;
        uint64_t free_bytes = 0;
        if (Kernel_Disk_Free(candidate.c_str(), &free_bytes, nullptr, nullptr) != 0 || free_bytes <= best)
            continue;
        std::string folder = With_Slash(Make_File_Path(candidate, Search_Buffer_Folder_Name));
        bool created = false;
        if (folder.size() > Folder_Text_Limit || Make_Private_Folder(folder, &created) != 0)
            continue;
        if (created)
            made.push_back(folder);
        if (Create_Probe_File(folder) != 0)
            continue;
        chosen = folder;
        best = free_bytes;
    }
    si->Buffer_Free_Bytes = static_cast<int64_t>(best);

    if (!chosen.empty())
        Copy_Text(si->Buffer_Folder, sizeof si->Buffer_Folder, chosen.c_str(), 256);
    if (best >= Search_Enough_Free) {
        for (const std::string& folder : made)
            if (folder != chosen)
                rmdir(folder.c_str());
    } else {
        // No folder with room: keep the best private folder found and see
        // whether 64 MiB can be written there. Never a shared folder or the
        // home folder itself: their files are not ours to create or remove.
        Error_Beep();
        if (!chosen.empty())
            Test_Write_Fallback_Folder(si);
    }
    si->Buffer_Free_MiB = static_cast<double>(si->Buffer_Free_Bytes) / 1048576.0;
}

int Check_Buffer_Drive(System_Info_Record* si)
{
    std::string drive = si->Buffer_Folder;
    while (drive.size() > 1 && drive.back() == '/')
        drive.pop_back();

    uint64_t free_bytes = 0;
    bool probe_failed = false;
    std::string folder;
    struct stat st;
    if (!drive.empty() && stat(drive.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
        Kernel_Disk_Free(drive.c_str(), &free_bytes, nullptr, nullptr) == 0) {
        size_t cut = drive.find_last_of('/');
        std::string last = cut == std::string::npos ? drive : drive.substr(cut + 1);
        if (last == Checked_Buffer_Folder_Name || last == Search_Buffer_Folder_Name)
            folder = With_Slash(drive);
        else
            folder = With_Slash(Make_File_Path(drive, Checked_Buffer_Folder_Name));
        bool created = false;
        probe_failed = folder.size() > Folder_Text_Limit || Make_Private_Folder(folder, &created) != 0 ||
                       Create_Probe_File(folder) != 0;
    }

    int rc = 1;
    if (probe_failed) {
        // A folder that cannot take a file cannot take the buffer files either.
        std::snprintf(si->Work_Text, sizeof si->Work_Text, "Failed to create file\n%s.",
                      Make_File_Path(folder, Buffer_Probe_File_Name).c_str());
    } else if (free_bytes > Check_Enough_Free) {
        Copy_Text(si->Buffer_Folder, sizeof si->Buffer_Folder, folder.c_str(), 256);
        if (Open_Run_Folder(si) != 0) {
            std::snprintf(si->Work_Text, sizeof si->Work_Text, "Failed to create a run folder in\n%.900s.",
                          folder.c_str());
            if (si->Silent_Buffer_Check != 1)
                Message_Box(si->Work_Text, "Message", BOX_OK | BOX_ICON_EXCLAMATION);
            return 1;
        }
        si->Buffer_Free_Bytes = static_cast<int64_t>(free_bytes);
        si->Buffer_Free_MiB = static_cast<double>(free_bytes) / 1048576.0;
        std::snprintf(si->Work_Text, sizeof si->Work_Text,
                      "Buffer drive selected is %.900s.\nSpace available is %.2f GB.", si->Buffer_Drive_Folder,
                      si->Buffer_Free_MiB / 1000.0);
        Set_System_Buffer_File_Names(si);
        Copy_Text(si->Data_Folder, sizeof si->Data_Folder, si->Output_Folder);
        rc = 0;
    } else {
        Copy_Text(si->Work_Text, sizeof si->Work_Text, si->Buffer_Folder);
    }
    if (si->Silent_Buffer_Check != 1)
        Message_Box(si->Work_Text, "Message", BOX_OK | BOX_ICON_EXCLAMATION);
    return rc;
}

void Copy_Buffer_Folder(const System_Info_Record* si, char* text)
{
    Copy_Text(text, 256, si->Buffer_Drive_Folder[0] ? si->Buffer_Drive_Folder : si->Buffer_Folder);
}

void Set_System_Buffer_File_Names(System_Info_Record* si)
{
    const std::string folder = si->Buffer_Folder;
    if (folder.empty() || folder[0] != '/') {
        // No private folder: no names, so nothing lands in the current folder.
        for (char* path : {si->Temp_Bmp_Path, si->Dumpdata_Path, si->Rjxxxxxx_Path, si->Nodesfile_X_Path,
                           si->Coord_Topo_Path, si->Rm2file_X_Path, si->Rt2file_X_Path, si->Sortfile_X_Path,
                           si->Sortfile_Y_Path})
            path[0] = '\0';
        return;
    }
    auto set = [&](char* path, size_t size, const char* name) {
        Copy_Text(path, size, (folder + name).c_str(), 512);
    };
    set(si->Temp_Bmp_Path, sizeof si->Temp_Bmp_Path, "temp.bmp");
    set(si->Dumpdata_Path, sizeof si->Dumpdata_Path, "dumpdata.bin");
    set(si->Rjxxxxxx_Path, sizeof si->Rjxxxxxx_Path, "rjxxxxxx.bin");
    set(si->Nodesfile_X_Path, sizeof si->Nodesfile_X_Path, "nodesfile_x.bin");
    set(si->Coord_Topo_Path, sizeof si->Coord_Topo_Path, "coord_topo.bin");
    // Files an earlier run may have left behind.
    unlink(si->Coord_Topo_Path);
    for (const char* name : {"dump3d0.txt", "dump3d1.txt", "dump3d2.txt"})
        unlink((folder + name).c_str());
    Copy_Text(si->Inversion_File_Filter, sizeof si->Inversion_File_Filter, "*.inv");
    set(si->Rm2file_X_Path, sizeof si->Rm2file_X_Path, "rm2file_x.bin");
    set(si->Rt2file_X_Path, sizeof si->Rt2file_X_Path, "rt2file_x.bin");
    set(si->Sortfile_X_Path, sizeof si->Sortfile_X_Path, "sortfile_x.bin");
    set(si->Sortfile_Y_Path, sizeof si->Sortfile_Y_Path, "sortfile_y.bin");
}

int Ask_Default_Output_Directory(System_Info_Record* si, Window_Handle window)
{
    (void)window;
    Append_Folder_Slash(si->Output_Folder, sizeof si->Output_Folder);
    Append_Folder_Slash(si->Data_Folder, sizeof si->Data_Folder);
    if (std::strcmp(si->Output_Folder, si->Data_Folder) != 0) {
        std::snprintf(si->Work_Text, sizeof si->Work_Text,
                      "Would you like to change the\ndefault output directory from\n%.470s\nto\n%.470s   ?",
                      si->Output_Folder, si->Data_Folder);
        if (Message_Box(si->Work_Text, "Default output directory", BOX_YES_NO | BOX_ICON_EXCLAMATION) ==
            ANSWER_YES)
            Copy_Text(si->Output_Folder, sizeof si->Output_Folder, si->Data_Folder);
    }
    for (const char* path : {si->Rm2file_X_Path, si->Rt2file_X_Path, si->Sortfile_X_Path, si->Sortfile_Y_Path})
        if (*path)
            unlink(path);
    return 0;
}
