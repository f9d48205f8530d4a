// The texts of a run's warnings: the windowed program shows them in a box
// captioned kWarningCaption, the tool after "File Error: ". Each text is
// one object for the whole program, so a warning is told by its address.
#pragma once

inline constexpr char kWarningCaption[] = "File Error";

// Two sentences run together with no space between them, on purpose: this
// is the text users of the program have always seen.
inline constexpr char kSameFilesWarning[] =
    "Input and Output files are the samePick a different name for the Output file";
inline constexpr char kInputNotOpenedWarning[] = "Input file cannot be opened";
inline constexpr char kInputNotWaveWarning[] = "Input file is not a valid RIFF PCM WAVE DATA file";
// The command-line tool's reading of any format: neither the WAVE reading
// nor libsndfile takes the input.
inline constexpr char kInputNotAudioWarning[] = "Input file is not a readable audio file";
inline constexpr char kUnhandledFormatWarning[] = "Input file's sample format is not handled";
inline constexpr char kChannelBeyondInputWarning[] = "Input file has fewer channels than the levels set";
inline constexpr char kOutputNotOpenedWarning[] = "Output file cannot be opened";
inline constexpr char kOutputNotWrittenWarning[] = "Output file cannot be written";
// The same words, for an output format that cannot hold the input (Opus at
// 44100 Hz): told apart by its address, as a refusal no second try changes.
inline constexpr char kOutputFormatRefusedWarning[] = "Output file cannot be written";
inline constexpr char kInputNotReadWarning[] = "Input file cannot be read";
// The same words, for an input that a run keeping headroom cannot read
// twice (a pipe): a refusal no second try changes.
inline constexpr char kInputNotTwiceReadableWarning[] = "Input file cannot be read";
inline constexpr char kInputChangedWarning[] = "Input file changed during the run";
inline constexpr char kNotEnoughMemoryWarning[] = "Not enough memory for the run";
