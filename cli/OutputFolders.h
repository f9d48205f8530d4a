// The folders a batch's outputs go in, made as they are needed, and the
// outputs --skip-existing leaves.
#pragma once

#include <string>

// Makes each missing folder of path (mkdir -p), each with the mode 0777
// less the umask. With sync each new folder's entry reaches the disk (its
// parent flushed) before this returns, so that an output flushed in it
// cannot be lost with the folder. False with errno and failedFolder set to
// the folder that could not be made.
bool MakeFolders(const std::string& path, bool sync, std::string& failedFolder);

// True when the output name leads to a regular file (through links): what
// --skip-existing leaves. Standard output, a device or a FIFO is no file
// left there; a run writes them.
bool IsOutputThere(const std::string& path);
