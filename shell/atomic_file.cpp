// A temporary file beside the target, renamed over it only when everything
// was written (shell/atomic_file.h).
#include "shell/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <vector>

// Returns 0 or an errno value. On 0, *resolved is the name to rename over and *mode the
// permissions the new file should get.
int Check_Replacement_Target(const char* target, std::string* resolved, mode_t* mode)
{
    if (!target || !target[0])
        return ENOENT;
    *resolved = target;
    // umask can be read only by setting it, so it is put back at once. A mask of 022 gives a new
    // file 0644.
    const mode_t mask = umask(0);
    umask(mask);
    *mode = 0666 & ~mask;
    struct stat link {};
    // A missing name is no error: the file will be new and keeps the mode worked out above.
    if (lstat(target, &link) != 0)
        return errno == ENOENT ? 0 : errno;
    struct stat st {};
    if (stat(target, &st) != 0)
        return EINVAL;   // a link to nothing: writing would make a file wherever it points
    if (S_ISDIR(st.st_mode))
        return EISDIR;
    // Renaming over a device or pipe would put a plain file in its place.
    if (!S_ISREG(st.st_mode))
        return EINVAL;
    // The rename would get round the permissions of a file the user may not
    // write.
    if (access(target, W_OK) != 0)
        return errno;
    // rename replaces a link itself, not the file behind it, so the real path is used and the link
    // survives.
    if (S_ISLNK(link.st_mode)) {
        char real[PATH_MAX];
        if (!realpath(target, real))
            return errno;
        *resolved = real;
    }
    *mode = st.st_mode & 07777;
    return 0;
}

// On success the caller owns the descriptor and the file at *temp_path; on failure neither is left
// behind.
int Create_Replacement_Temp(const char* target, const char* temp_suffix, std::string* resolved,
                            std::string* temp_path, int* fd)
{
    *fd = -1;
    mode_t mode = 0;
    if (const int refused = Check_Replacement_Target(target, resolved, &mode))
        return refused;
    // The suffix must end in XXXXXX, which mkstemp overwrites in place. Building on the resolved
    // name keeps both files in one folder, as rename cannot cross file systems.
    std::string name = *resolved + temp_suffix;
    const int made = mkstemp(name.data());
    if (made < 0)
        return errno;
    // mkstemp creates the file for its owner only; the file gets the
    // permissions of the one it replaces, or of any other file the user
    // creates.
    if (fchmod(made, mode) != 0) {
        // Saved first, since close and unlink may change errno.
        const int e = errno;
        close(made);
        unlink(name.c_str());
        return e;
    }
    *temp_path = name;
    *fd = made;
    return 0;
}

int Open_Replacement_File(const char* target, const char* temp_suffix, Replacement_File* out)
{
    out->file = nullptr;
    out->path = target ? target : "";
    out->temp_path.clear();
    int fd = -1;
    out->error_number = Create_Replacement_Temp(target, temp_suffix, &out->path, &out->temp_path, &fd);
    if (out->error_number != 0)
        return 1;
    out->file = fdopen(fd, "w");
    // The descriptor passes to the stream only when fdopen succeeds, so here it is closed by hand.
    if (!out->file) {
        out->error_number = errno;
        close(fd);
        unlink(out->temp_path.c_str());
        return 1;
    }
    return 0;
}

// Flush, sync, close, check again, rename: a failed step skips the later ones except the close,
// the first error is kept, and the temporary file is removed with the target not replaced.
int Close_Replacement_File(Replacement_File* out)
{
    if (!out->file)
        return 1;
    // ferror also catches an earlier failed write; errno may be 0 by then, so EIO stands in.
    int bad = fflush(out->file) != 0 || ferror(out->file) != 0;
    if (bad)
        out->error_number = errno ? errno : EIO;
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // incomplete contents.
    if (!bad && fsync(fileno(out->file)) != 0) {
        out->error_number = errno;
        bad = 1;
    }
    if (fclose(out->file) != 0 && !bad) {
        out->error_number = errno;
        bad = 1;
    }
    out->file = nullptr;
    // The target may have become something else while the file was written.
    mode_t mode;
    std::string now;
    if (!bad && Check_Replacement_Target(out->path.c_str(), &now, &mode) != 0) {
        out->error_number = EINVAL;
        bad = 1;
    }
    if (!bad && std::rename(out->temp_path.c_str(), out->path.c_str()) != 0) {
        out->error_number = errno;
        bad = 1;
    }
    if (bad)
        unlink(out->temp_path.c_str());
    return bad;
}

// A null stream means already closed or never opened, and nothing is removed.
void Abandon_Replacement_File(Replacement_File* out)
{
    if (out->file) {
        fclose(out->file);
        out->file = nullptr;
        unlink(out->temp_path.c_str());
    }
}

// ---- Streams of the writers that hold a plain FILE*

namespace {

// Device and inode identify the file itself, so a later file of the same name is not mistaken for
// it.
struct Created_File {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
};

// Guards both tables below. Closing and renaming happen outside it, so a slow disk does not hold
// up other streams.
std::mutex Output_Lock;
std::vector<Replacement_File> Open_Outputs;
std::vector<Created_File> Created_Outputs;

// Takes the replacement of stream f out of the table; false when f is not one.
bool Take_Output(FILE* f, Replacement_File* out)
{
    std::lock_guard<std::mutex> hold(Output_Lock);
    for (size_t k = 0; k < Open_Outputs.size(); ++k) {
        if (Open_Outputs[k].file == f) {
            *out = Open_Outputs[k];
            Open_Outputs.erase(Open_Outputs.begin() + static_cast<std::ptrdiff_t>(k));
            return true;
        }
    }
    return false;
}

}  // namespace

// The mode is ignored: output starts as an empty file open for writing. On failure errno is set,
// as after fopen.
FILE* Open_Output_File(const char* path, const char* /*mode*/)
{
    Replacement_File out;
    if (Open_Replacement_File(path, ".partXXXXXX", &out) != 0) {
        errno = out.error_number;
        return nullptr;
    }
    std::lock_guard<std::mutex> hold(Output_Lock);
    Open_Outputs.push_back(out);
    return out.file;
}

int Close_Output_File(FILE* f)
{
    if (!f)
        return 1;
    Replacement_File out;
    // A stream that is not in the table is flushed and closed plainly, with no rename.
    if (!Take_Output(f, &out)) {
        int bad = fflush(f) != 0 || ferror(f) != 0;
        if (fclose(f) != 0)
            bad = 1;
        return bad;
    }
    struct stat before {};
    // Asked before the rename, after which the name exists in either case; only files that were
    // new are recorded as created.
    const bool existed = lstat(out.path.c_str(), &before) == 0;
    if (Close_Replacement_File(&out) != 0) {
        errno = out.error_number;
        return 1;
    }
    struct stat st {};
    if (!existed && lstat(out.path.c_str(), &st) == 0) {
        std::lock_guard<std::mutex> hold(Output_Lock);
        Created_Outputs.push_back({out.path, st.st_dev, st.st_ino});
    }
    return 0;
}

// The target stays as it was; a stream from elsewhere is just closed and its file kept.
void Abandon_Output_File(FILE* f)
{
    if (!f)
        return;
    Replacement_File out;
    if (Take_Output(f, &out))
        Abandon_Replacement_File(&out);
    else
        fclose(f);
}

void Remove_Created_Output(const char* path)
{
    if (!path || !path[0])
        return;
    std::lock_guard<std::mutex> hold(Output_Lock);
    for (size_t k = 0; k < Created_Outputs.size(); ++k) {
        const Created_File& c = Created_Outputs[k];
        // Names are compared as spelled: a file recorded as "a.dat" is not found under "./a.dat".
        if (c.path != path)
            continue;
        struct stat st {};
        // Deletes only the very file recorded; the entry is dropped whether or not it was deleted.
        if (lstat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == c.device && st.st_ino == c.inode)
            unlink(path);
        Created_Outputs.erase(Created_Outputs.begin() + static_cast<std::ptrdiff_t>(k));
        return;
    }
}

namespace {

// The name with its folder resolved; the name as given when its folder does
// not exist.
std::string Resolved_Output_Name(const char* path)
{
    std::string p = path;
    const size_t slash = p.rfind('/');
    // "a.dat" gives folder ".", "/a.dat" gives "/", and "out/a.dat" gives "out".
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : p.substr(0, slash));
    const std::string base = slash == std::string::npos ? p : p.substr(slash + 1);
    char resolved[PATH_MAX];
    if (realpath(folder.c_str(), resolved) == nullptr)
        return p;
    std::string out = resolved;
    if (out.empty() || out.back() != '/')
        out += '/';
    return out + base;
}

}  // namespace

int Names_Same_File(const char* a, const char* b)
{
    if (!a || !b || !a[0] || !b[0])
        return 0;
    struct stat sa {}, sb {};
    const bool ea = stat(a, &sa) == 0, eb = stat(b, &sb) == 0;
    // Comparing device and inode makes links to one file count as the same.
    if (ea && eb)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    if (ea != eb)
        return 0;
    // With neither file there, only names can be compared; "a.dat" and "./a.dat" match once the
    // folder is resolved.
    return Resolved_Output_Name(a) == Resolved_Output_Name(b);
}

// Passes on only EISDIR and EINVAL; other refusals, such as a missing write permission, give 0 and
// show up when the file is opened.
int Regular_Output_Name(const char* path)
{
    std::string resolved;
    mode_t mode;
    const int e = Check_Replacement_Target(path, &resolved, &mode);
    return e == EISDIR || e == EINVAL ? e : 0;
}
