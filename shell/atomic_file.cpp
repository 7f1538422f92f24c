// A temporary file beside the target, renamed over it only when everything
// was written (shell/atomic_file.h).
#include "shell/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int Open_Replacement_File(const char* target, const char* temp_suffix, Replacement_File* out)
{
    out->path = target ? target : "";
    out->temp_path = out->path + temp_suffix;
    if (out->path.empty())
        return 1;
    std::string name = out->temp_path;
    int fd = mkstemp(name.data());
    if (fd < 0)
        return 1;
    out->temp_path = name;
    // mkstemp creates the file for its owner only; the file gets the
    // permissions of any other file the user creates.
    mode_t mask = umask(0);
    umask(mask);
    (void)fchmod(fd, 0666 & ~mask);
    out->file = fdopen(fd, "w");
    if (!out->file) {
        close(fd);
        unlink(out->temp_path.c_str());
        return 1;
    }
    return 0;
}

int Close_Replacement_File(Replacement_File* out)
{
    if (!out->file)
        return 1;
    int bad = fflush(out->file) != 0 || ferror(out->file) != 0;
    if (!bad && fsync(fileno(out->file)) != 0)
        bad = 1;
    if (fclose(out->file) != 0)
        bad = 1;
    out->file = nullptr;
    if (!bad && std::rename(out->temp_path.c_str(), out->path.c_str()) != 0)
        bad = 1;
    if (bad)
        unlink(out->temp_path.c_str());
    return bad;
}

void Abandon_Replacement_File(Replacement_File* out)
{
    if (out->file) {
        fclose(out->file);
        out->file = nullptr;
        unlink(out->temp_path.c_str());
    }
}
