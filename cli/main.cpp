// tavrelle-cli: the equalizer run from a shell.
#include <csignal>
#include <iostream>

#include "CommandLine.h"
#include "TerminalView.h"

namespace {

void OnInterrupt(int signal) {
    RemoveUnfinishedOutputs();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void RemoveUnfinishedOutputsOnInterrupt() {
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) std::signal(signal, OnInterrupt);
}

}  // namespace

int main(int argc, char** argv) {
    RemoveUnfinishedOutputsOnInterrupt();
    TCliOptions options;
    if (auto status = ParseCommandLine(argc, argv, options, std::cout, std::cerr)) return *status;

    static TEqualizerJob job;
    TTerminalView view(stdout, stderr, !options.quiet);
    return RunJob(job, view, options.request) ? 0 : 1;
}
