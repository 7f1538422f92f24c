// The results file of a run, written beside the file it replaces until the
// run has something worth keeping (results/results_file.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "results/results_file.h"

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
    // An existing results file is replaced only when the user could write
    // it: the rename below would otherwise get round its permissions.
    struct stat st {};
    if (stat(path, &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            *error_number = EISDIR;
            return 1;
        }
        if (access(path, W_OK) != 0) {
            *error_number = errno;
            return 1;
        }
    }
    std::snprintf(t->temp_path, sizeof t->temp_path, "%s.tmpXXXXXX", path);
    const int fd = mkstemp(t->temp_path);
    if (fd < 0) {
        *error_number = errno;
        t->temp_path[0] = '\0';
        return 1;
    }
    // mkstemp makes the file private to its owner; a results file gets the
    // permissions of the file it replaces, or of any file the user makes.
    mode_t mode;
    if (S_ISREG(st.st_mode)) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    if (fchmod(fd, mode) != 0 || close(fd) != 0) {
        *error_number = errno;
        unlink(t->temp_path);
        t->temp_path[0] = '\0';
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
    const int fd = open(t->temp_path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || fsync(fd) != 0) {
        *error_number = errno;
        if (fd >= 0)
            close(fd);
        return 1;
    }
    close(fd);
    if (std::rename(t->temp_path, t->path) != 0) {
        *error_number = errno;
        return 1;
    }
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
}
