// The texts of a run's warnings: the windowed program shows them in a box
// captioned kWarningCaption, the tool after "File Error: ".
#pragma once

constexpr const char* kWarningCaption = "File Error";

// Two sentences run together with no space between them, on purpose: this
// is the text users of the program have always seen.
constexpr const char* kSameFilesWarning =
    "Input and Output files are the samePick a different name for the Output file";
constexpr const char* kInputNotOpenedWarning = "Input file cannot be opened";
constexpr const char* kInputNotWaveWarning = "Input file is not a valid RIFF PCM WAVE DATA file";
constexpr const char* kUnhandledFormatWarning = "Input file's sample format is not handled";
constexpr const char* kOutputNotOpenedWarning = "Output file cannot be opened";
constexpr const char* kOutputNotWrittenWarning = "Output file cannot be written";
constexpr const char* kInputNotReadWarning = "Input file cannot be read";
constexpr const char* kInputChangedWarning = "Input file changed during the run";
