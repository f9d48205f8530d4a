// Tavrelle, the windowed program.
#include "DisplayLoss.h"
#include "EqualizerApp.h"
#include "StandardDescriptors.h"
#include "UnfinishedOutputs.h"

namespace {

// The program ends right after: no run creates another file meanwhile.
void EndUnfinishedOutputs() {
    StopNewOutputs();
    RemoveUnfinishedOutputs();
}

}  // namespace

int WinMain(HINSTANCE instance, HINSTANCE prevInstance, LPSTR cmdLine, int cmdShow) {
    // Before the first file or display connection: none may take the
    // number of a closed standard stream.
    if (!OpenClosedStandardDescriptors()) return 1;
    // Killed or cut from its display mid-run, the program leaves no
    // unfinished output behind.
    InstallOutputCleanup();
    OnDisplayLost(EndUnfinishedOutputs);
    TEqualizerApp app("Tavrelle", instance, prevInstance, cmdLine, cmdShow);
    return app.Run();
}
