#include "StandardDescriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {

bool closedAtStart[3] = {};

}  // namespace

bool OpenClosedStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        closedAtStart[fd] = true;
        // The lowest free number: this one, as those below are open by now.
        int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened < 0) return false;
        if (opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
    return true;
}

bool WasClosedAtStart(int fd) { return fd >= 0 && fd <= 2 && closedAtStart[fd]; }
