#include "OutputFolders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

bool IsFolder(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The folder holding a new folder (named without a trailing slash): what
// must be flushed for it to last.
bool SyncParent(const std::string& path) {
    auto slash = path.rfind('/');
    std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    int fd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int error = fsync(fd) == 0 || errno == EINVAL || errno == EROFS ? 0 : errno;
    close(fd);
    errno = error;
    return error == 0;
}

}  // namespace

bool MakeFolders(const std::string& path, bool sync, std::string& failedFolder) {
    for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        std::string folder = path.substr(0, end);
        bool made = !folder.empty() && mkdir(folder.c_str(), 0777) == 0;
        // Another run of the batch may have made it just now: a folder there is one made.
        if (!made && !folder.empty() && !(errno == EEXIST && IsFolder(folder))) {
            failedFolder = folder;
            return false;
        }
        if (made && sync && !SyncParent(folder)) {
            failedFolder = folder;
            return false;
        }
        if (end == std::string::npos) return true;
    }
}

bool IsOutputThere(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}
