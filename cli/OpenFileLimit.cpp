#include "OpenFileLimit.h"

#include <dirent.h>
#include <fcntl.h>

#include <algorithm>

void RaiseOpenFileLimit() {
    rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

rlim_t OpenFileLimit() {
    rlimit limit;
    return getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : RLIM_INFINITY;
}

unsigned OpenDescriptorCount() {
    unsigned count = 0;
    if (DIR* listing = opendir("/proc/self/fd")) {
        while (const dirent* entry = readdir(listing))
            if (entry->d_name[0] != '.') ++count;
        closedir(listing);
        return count - 1;  // the listing's own
    }
    // Without /proc: each number below the usual limit tried.
    for (int fd = 0; fd < 1024; ++fd)
        if (fcntl(fd, F_GETFD) != -1) ++count;
    return count;
}

unsigned RunsThatFit(unsigned wanted, rlim_t limit, unsigned open) {
    if (limit == RLIM_INFINITY) return wanted;
    rlim_t held = rlim_t(open) + kDescriptorsKept;
    rlim_t fit = limit > held ? (limit - held) / kDescriptorsPerRun : 0;
    return unsigned(std::clamp<rlim_t>(fit, 1, std::max(wanted, 1u)));
}

std::string LoweredRunsNotice(unsigned asked, unsigned fitted, rlim_t limit) {
    return "-j " + std::to_string(asked) + " lowered to " + std::to_string(fitted) + " to fit the open-file limit of " +
           std::to_string(limit);
}
