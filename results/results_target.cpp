// The results file of a run, written beside the file it replaces until the
// run has something worth keeping (results/results_file.h).
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "results/results_file.h"
#include "shell/atomic_file.h"

namespace {

void Release_Lock(Results_File_Target* t)
{
    if (t->file_lock_fd >= 0)
        close(t->file_lock_fd);
    t->file_lock_fd = -1;
    if (t->lock_fd < 0)
        return;
    // The lock file goes with the lock; a run that opened it meanwhile finds
    // it unlinked and makes a new one (see Take_Lock).
    unlink(t->lock_path);
    close(t->lock_fd);
    t->lock_fd = -1;
}

// The exclusive lock on "<path>.lock". 0, Results_File_Busy, or the errno
// value when the lock file cannot be made (a link or anything else in its
// place is never opened).
int Take_Lock(Results_File_Target* t)
{
    std::snprintf(t->lock_path, sizeof t->lock_path, "%s.lock", t->path);
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int fd = open(t->lock_path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
        if (fd < 0)
            return errno;
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int e = errno;
            close(fd);
            return e == EWOULDBLOCK ? Results_File_Busy : e;
        }
        // The holder before us may have removed the file between our open
        // and our lock: the lock counts only on the file that has the name.
        struct stat held {}, named {};
        if (fstat(fd, &held) == 0 && lstat(t->lock_path, &named) == 0 && S_ISREG(held.st_mode) &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            t->lock_fd = fd;
            return 0;
        }
        close(fd);
    }
    return Results_File_Busy;
}

// The exclusive lock on the results file itself: its device and inode are
// the file whatever name (hard link) a run gives it. 0 with *fd held (-1
// when there is no file of that name yet: the lock on "<path>.lock" holds
// it), Results_File_Busy, or the errno value.
int Lock_Results_Itself(const char* path, int* fd_out)
{
    *fd_out = -1;
    for (int attempt = 0; attempt < 8; ++attempt) {
        int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0 && errno == EACCES)
            fd = open(path, O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            return errno == ENOENT ? 0 : errno;
        struct stat held {}, named {};
        if (fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
            close(fd);
            return EINVAL;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int e = errno;
            close(fd);
            return e == EWOULDBLOCK ? Results_File_Busy : e;
        }
        // A run on another name of the file may have renamed its results
        // over that name between our open and our lock: the lock counts
        // only on the file that has the name now.
        if (lstat(path, &named) == 0 && held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            *fd_out = fd;
            return 0;
        }
        close(fd);
    }
    return Results_File_Busy;
}

// Removes "<name>.tmpXXXXXX" files beside the results file: the temporary
// files of runs killed before they put their results in place. Only regular
// files of the caller's own are removed.
void Remove_Stale_Temporaries(const Results_File_Target* t)
{
    const char* slash = std::strrchr(t->path, '/');
    const std::string folder = slash ? std::string(t->path, static_cast<size_t>(slash - t->path) + 1) : "./";
    const std::string prefix = std::string(slash ? slash + 1 : t->path) + ".tmp";
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return;
    while (const dirent* e = readdir(dir)) {
        const size_t n = std::strlen(e->d_name);
        if (n != prefix.size() + 6 || std::strncmp(e->d_name, prefix.c_str(), prefix.size()) != 0)
            continue;
        struct stat st {};
        if (fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == geteuid())
            unlinkat(dirfd(dir), e->d_name, 0);
    }
    closedir(dir);
}

}  // namespace

const char* Results_File_Error_Text(int error_number)
{
    if (error_number == Results_File_Busy)
        return "The results file is in use by another run";
    if (error_number == EINVAL)
        return "The results file is not a regular file";
    return std::strerror(error_number);
}

int Begin_Results_File(Results_File_Target* t, const char* path, int* error_number)
{
    *t = Results_File_Target();
    *error_number = 0;
    if (!path || path[0] == '\0' || std::strlen(path) >= sizeof t->path) {
        *error_number = ENAMETOOLONG;
        if (!path || path[0] == '\0')
            *error_number = ENOENT;
        return 1;
    }
    std::snprintf(t->path, sizeof t->path, "%s", path);
    // An existing results file is replaced only when it is a regular file
    // the user could write: the rename below would otherwise get round its
    // permissions, or put a file in place of a device.
    std::string resolved;
    mode_t mode;
    if ((*error_number = Check_Replacement_Target(path, &resolved, &mode)) != 0)
        return 1;
    if (resolved.size() >= sizeof t->path) {
        *error_number = ENAMETOOLONG;
        return 1;
    }
    std::snprintf(t->path, sizeof t->path, "%s", resolved.c_str());
    if ((*error_number = Take_Lock(t)) != 0) {
        t->lock_path[0] = '\0';
        return 1;
    }
    if ((*error_number = Lock_Results_Itself(t->path, &t->file_lock_fd)) != 0) {
        Release_Lock(t);
        return 1;
    }
    Remove_Stale_Temporaries(t);
    std::string temp;
    int fd = -1;
    if ((*error_number = Create_Replacement_Temp(t->path, ".tmpXXXXXX", &resolved, &temp, &fd)) != 0 ||
        temp.size() >= sizeof t->temp_path) {
        if (fd >= 0) {
            close(fd);
            unlink(temp.c_str());
            *error_number = ENAMETOOLONG;
        }
        Release_Lock(t);
        return 1;
    }
    std::snprintf(t->temp_path, sizeof t->temp_path, "%s", temp.c_str());
    if (close(fd) != 0) {
        *error_number = errno;
        unlink(t->temp_path);
        t->temp_path[0] = '\0';
        Release_Lock(t);
        return 1;
    }
    t->pending = 1;
    return 0;
}

const char* Results_Write_Path(const Results_File_Target* t)
{
    return t->pending == 1 ? t->temp_path : t->path;
}

int Commit_Results_File(Results_File_Target* t, int* error_number)
{
    *error_number = 0;
    if (t->pending != 1)
        return 0;
    // On disk before it takes the place of the earlier file.
    // The file that takes the name is locked before it has it, so that a
    // run on any name of it is refused from then on; the lock on the file it
    // replaces goes after the rename.
    const int fd = open(t->temp_path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || fsync(fd) != 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) {
        *error_number = errno == EWOULDBLOCK ? Results_File_Busy : errno;
        if (fd >= 0)
            close(fd);
        return 1;
    }
    if (std::rename(t->temp_path, t->path) != 0) {
        *error_number = errno;
        close(fd);
        return 1;
    }
    if (t->file_lock_fd >= 0)
        close(t->file_lock_fd);
    t->file_lock_fd = fd;
    t->pending = 0;
    t->temp_path[0] = '\0';
    return 0;
}

void Abandon_Results_File(Results_File_Target* t)
{
    if (t->pending == 1 && t->temp_path[0] != '\0')
        unlink(t->temp_path);
    t->pending = 0;
    t->temp_path[0] = '\0';
    Release_Lock(t);
}
