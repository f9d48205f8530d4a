// tavrelle-cli: the equalizer run from a shell.
#include <iostream>

#include "CommandLine.h"
#include "TerminalView.h"

int main(int argc, char** argv) {
    TCliOptions options;
    if (auto status = ParseCommandLine(argc, argv, options, std::cout, std::cerr)) return *status;

    static TEqualizerJob job;
    TTerminalView view(stdout, stderr, !options.quiet);
    return RunJob(job, view, options.request) ? 0 : 1;
}
