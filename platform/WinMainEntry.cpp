// The process entry: answers --help and --version without a display,
// checks that there is one, opens the program's module (the resource
// script named after the executable) and hands over to WinMain.
#include <FL/Fl.H>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "Module.h"
#include "ToolkitOptions.h"

int WinMain(HINSTANCE instance, HINSTANCE prevInstance, LPSTR cmdLine, int cmdShow);

namespace {

void PrintHelp() {
    std::fputs(
        "Usage: tavrelle [FILE]\n"
        "Tavrelle, a nine-band graphic equalizer for PCM WAVE files: the windowed\n"
        "program, for an X display. FILE, if given, is the In-File name to start with.\n"
        "The command-line tool is tavrelle-cli (tavrelle-cli --help).\n"
        "Help: the Help menu of the program, and man tavrelle.\n",
        stdout);
}

// True when the one argument asked for one of these and it was answered.
bool AnsweredWithoutDisplay(int argc, char** argv) {
    if (argc != 2) return false;
    if (std::strcmp(argv[1], "--help") == 0) PrintHelp();
    else if (std::strcmp(argv[1], "--version") == 0) std::fputs("tavrelle " TAVRELLE_VERSION "\n", stdout);
    else return false;
    return true;
}

// Checked before FLTK opens the display, which it reports missing in words
// of its own. The probe is closed: the program's own connection opens only
// once closed standard streams are taken care of (WinMain).
bool DisplayAnswers() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    XCloseDisplay(display);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (AnsweredWithoutDisplay(argc, argv)) return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    if (!DisplayAnswers()) {
        std::fputs("tavrelle needs an X display; the command-line tool is tavrelle-cli\n", stderr);
        return 1;
    }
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
