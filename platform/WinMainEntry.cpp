// The process entry: opens the program's module (the resource script named
// after the executable) and hands over to WinMain.
#include <FL/Fl.H>

#include <filesystem>
#include <string>

#include "Module.h"
#include "ToolkitOptions.h"

int WinMain(HINSTANCE instance, HINSTANCE prevInstance, LPSTR cmdLine, int cmdShow);

int main(int argc, char** argv) {
    ReadToolkitOptionsWithoutSettingsFile();
    std::error_code ec;
    std::string program = std::filesystem::read_symlink("/proc/self/exe", ec).filename().string();
    if (program.empty()) program = std::filesystem::path(argv[0]).filename().string();
    // Needs the display before the first box can show.
    Fl::args(1, argv);
    std::string error;
    HINSTANCE module = OpenModule(program + ".rc", error);
    if (!module) {
        MessageBox(nullptr, ("The program's resources cannot be used: " + error).c_str(), program.c_str(),
                   MB_ICONEXCLAMATION);
        return 1;
    }
    std::string cmdLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) cmdLine += ' ';
        cmdLine += argv[i];
    }
    int status = WinMain(module, nullptr, cmdLine.data(), SW_SHOWNORMAL);
    delete module;
    return status;
}
