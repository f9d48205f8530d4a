// Hostile inputs and outputs: every row builds its own files and proves that
// the run ends with the one outcome allowed for it, both through RunJob and
// through tavrelle-cli: either the exact warning with nothing written under
// the output name (and nothing left beside it), or a well-formed output of
// exactly 44 + OutputDataSize bytes under MakeOutputHeader's header.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RowNames.h"

#include "ReliabilityFixture.h"

namespace reliability {
namespace {

struct TRowFiles {
    TScratchDir work;  // the input and the output live here
    std::string input, output;
    std::string workingFolder;  // where the run starts, for relative names
    bool plainOutput = true;    // the output is an ordinary name inside work
    // Set when the input is a FIFO: a writer started with the run opens it
    // only after a pause, then writes these bytes and closes it.
    std::optional<TBytes> fifoFeed;
    std::string skipReason;
};

using TBuild = std::function<void(TRowFiles&)>;

struct THostileRow {
    std::string name;
    TBuild build;
    const char* warning;  // null: a complete output is the one outcome allowed
    // What the system says of the file named in the tool's reason, or why
    // the strict reading refuses it; null where that is not pinned (only
    // the name at its end is).
    const char* cause = nullptr;
    bool asNormalUser = false;  // root's rights would let the run through
};

void PrintTo(const THostileRow& row, std::ostream* os) { *os << row.name; }

// The header used by rows that change one thing about it.
WaveHeader Stereo16(std::uint32_t dataSize = 3000) { return CanonicalWaveHeader(16, 2, 44100, dataSize); }

TBuild InputFile(TBytes bytes) {
    return [bytes](TRowFiles& f) {
        f.input = f.work.File("in.wav");
        f.output = f.work.File("out.wav");
        WriteBytes(f.input, bytes);
    };
}

TBuild ChangedHeader(std::function<void(WaveHeader&)> change, std::size_t dataBytes = 3000) {
    WaveHeader h = Stereo16();
    change(h);
    return InputFile(WaveFile(h, dataBytes));
}

TBuild ChangedHeaderBytes(std::size_t offset, std::uint8_t value) {
    TBytes file = WaveFile(Stereo16(), 3000);
    file[offset] = value;
    return InputFile(file);
}

// A valid input in work plus whatever the row does to the names.
TBuild ValidInputAnd(std::function<void(TRowFiles&)> then) {
    return [then](TRowFiles& f) {
        InputFile(WaveFile(Stereo16(), 3000))(f);
        then(f);
    };
}

void AddHeaderCuts(std::vector<THostileRow>& rows) {
    TBytes whole = WaveFile(Stereo16(), 3000);
    for (std::size_t n = 0; n < kWaveHeaderBytes; ++n)
        rows.push_back({"HeaderCutAtByte" + std::to_string(n), InputFile(TBytes(whole.begin(), whole.begin() + long(n))),
                        kInputNotWaveWarning, "shorter than the 44-byte header"});
    rows.push_back({"HeaderWithoutAnyDataGivesSilence", InputFile(TBytes(whole.begin(), whole.begin() + 44)), nullptr});
}

void AddDataCuts(std::vector<THostileRow>& rows) {
    struct TFormat {
        const char* name;
        std::uint16_t channels, bits;
    };
    for (TFormat format : {TFormat{"Mono8", 1, 8}, TFormat{"Stereo8", 2, 8}, TFormat{"Mono16", 1, 16},
                           TFormat{"Stereo16", 2, 16}}) {
        WaveHeader h = CanonicalWaveHeader(format.bits, format.channels, 22050, 2500);
        for (std::size_t cut : {1, 255, 256, 257, 1023, 1025, 2499})
            rows.push_back({std::string(format.name) + "DataCutAtByte" + std::to_string(cut), InputFile(WaveFile(h, cut)),
                            nullptr});
        rows.push_back({std::string(format.name) + "ChunkBehindDataIsReadAsSamples", InputFile(WaveFile(h, 4000)), nullptr});
    }
}

void AddFieldRows(std::vector<THostileRow>& rows) {
    auto field = [&rows](std::string name, std::function<void(WaveHeader&)> change, const char* warning,
                         const char* cause = nullptr) {
        rows.push_back({std::move(name), ChangedHeader(std::move(change)), warning, cause});
    };
    field("EmptyDataGivesHeaderOnly", [](WaveHeader& h) { h.dataSize = 0; }, nullptr);
    field("BlockAlignZeroWithDataRefused", [](WaveHeader& h) { h.blockAlign = 0; }, kInputNotWaveWarning,
          "block align 0");
    field("BlockAlignZeroWithoutDataRefused", [](WaveHeader& h) { h.blockAlign = 0, h.dataSize = 0; },
          kUnhandledFormatWarning, "block align 0, not 4");
    const std::pair<unsigned, const char*> aligns[] = {{1, "block align 1, not 4"},
                                                       {3, "block align 3, not 4"},
                                                       {8, "block align 8, not 4"},
                                                       {65535, "block align 65535, not 4"}};
    for (auto [align, cause] : aligns)
        field("BlockAlign" + std::to_string(align) + "NotTheFrameRefused",
              [align](WaveHeader& h) { h.blockAlign = std::uint16_t(align); }, kUnhandledFormatWarning, cause);
    const std::pair<unsigned, const char*> channelCounts[] = {{0, "no channels"},
                                                              {3, "block align 4, not 6"},
                                                              {33, "33 channels, more than 32"},
                                                              {65535, "65535 channels, more than 32"}};
    for (auto [channels, cause] : channelCounts)
        field("Channels" + std::to_string(channels) + "Refused",
              [channels](WaveHeader& h) { h.channels = std::uint16_t(channels); }, kUnhandledFormatWarning, cause);
    const std::pair<unsigned, const char*> widths[] = {{0, "0-bit PCM"},
                                                       {1, "1-bit PCM"},
                                                       {12, "12-bit PCM"},
                                                       {24, "block align 4, not 6"},
                                                       {32, "block align 4, not 8"},
                                                       {65535, "65535-bit PCM"}};
    for (auto [bits, cause] : widths)
        field("BitsPerSample" + std::to_string(bits) + "Refused",
              [bits](WaveHeader& h) { h.bitsPerSample = std::uint16_t(bits); }, kUnhandledFormatWarning, cause);
    // Each field alone is one the engine handles; together they are not.
    field("Mono8WithTheStereo16FrameRefused", [](WaveHeader& h) { h.bitsPerSample = 8, h.channels = 1; },
          kUnhandledFormatWarning, "block align 4, not 1");
    field("Stereo8WithItsOwnFrameFiltered", [](WaveHeader& h) { h.bitsPerSample = 8, h.blockAlign = 2; }, nullptr);
    for (std::uint32_t rate : {0u, 1u, 0xFFFFFFFFu})
        field("SampleRate" + std::to_string(rate), [rate](WaveHeader& h) { h.sampleRate = rate; }, nullptr);
    field("RiffSizeDisagreeingWithFileAccepted", [](WaveHeader& h) { h.riffSize = 7; }, nullptr);
    const std::pair<std::uint32_t, const char*> fmtSizes[] = {{0, "format chunk of 0 bytes, not 16"},
                                                              {18, "format chunk of 18 bytes, not 16"},
                                                              {0xFFFFFFFFu, "format chunk of 4294967295 bytes, not 16"}};
    for (auto [size, cause] : fmtSizes)
        field("FmtSize" + std::to_string(size) + "Refused", [size](WaveHeader& h) { h.fmtSize = size; },
              kInputNotWaveWarning, cause);
    const std::pair<unsigned, const char*> tags[] = {
        {0, "format 0, not PCM (1)"}, {3, "format 3, not PCM (1)"}, {0xFFFE, "format 65534, not PCM (1)"}};
    for (auto [tag, cause] : tags)
        field("FormatTag" + std::to_string(tag) + "Refused",
              [tag](WaveHeader& h) { h.formatTag = std::uint16_t(tag); }, kInputNotWaveWarning, cause);
    field("ListChunkBeforeDataRefused", [](WaveHeader& h) { std::memcpy(h.dataTag, "LIST", 4); }, kInputNotWaveWarning,
          "no data chunk at byte 36");
    field("BigEndianRifxRefused", [](WaveHeader& h) { std::memcpy(h.riffTag, "RIFX", 4); }, kInputNotWaveWarning,
          "not RIFF/WAVE");
}

// Every tag with one of its letters moved by one, or its case changed.
void AddTagRows(std::vector<THostileRow>& rows) {
    struct TTag {
        const char* name;
        std::size_t offset;
        const char* text;
        const char* cause;
    };
    for (TTag tag : {TTag{"Riff", 0, "RIFF", "not RIFF/WAVE"}, TTag{"Wave", 8, "WAVE", "not RIFF/WAVE"},
                     TTag{"Fmt", 12, "fmt ", "no format chunk at byte 12"},
                     TTag{"Data", 36, "data", "no data chunk at byte 36"}}) {
        for (std::size_t i = 0; i < 4; ++i) {
            char c = tag.text[i];
            std::string at = std::string(tag.name) + "TagByte" + std::to_string(i);
            rows.push_back({at + "OffByOneRefused", ChangedHeaderBytes(tag.offset + i, std::uint8_t(c + 1)),
                            kInputNotWaveWarning, tag.cause});
            if (std::isalpha(static_cast<unsigned char>(c)))
                rows.push_back({at + "OtherCaseRefused", ChangedHeaderBytes(tag.offset + i, std::uint8_t(c ^ 0x20)),
                                kInputNotWaveWarning, tag.cause});
        }
    }
}

void AddInputRows(std::vector<THostileRow>& rows) {
    rows.push_back({"DirectoryAsInputRefused",
                    [](TRowFiles& f) {
                        f.input = f.work.File("folder.wav");
                        f.output = f.work.File("out.wav");
                        fs::create_directory(f.input);
                    },
                    kInputNotOpenedWarning});
    rows.push_back({"MissingInputRefused",
                    [](TRowFiles& f) {
                        f.input = f.work.File("missing.wav");
                        f.output = f.work.File("out.wav");
                    },
                    kInputNotOpenedWarning, "No such file or directory"});
    rows.push_back({"EmptyInputNameRefused", [](TRowFiles& f) { f.output = f.work.File("out.wav"); },
                    kInputNotOpenedWarning, "No such file or directory"});
    rows.push_back({"UnreadableInputRefused",
                    ValidInputAnd([](TRowFiles& f) { chmod(f.input.c_str(), 0); }), kInputNotOpenedWarning,
                    "Permission denied", true});
    auto fifo = [](TBytes feed) {
        return [feed](TRowFiles& f) {
            f.input = f.work.File("pipe.wav");
            f.output = f.work.File("out.wav");
            mkfifo(f.input.c_str(), 0600);
            f.fifoFeed = feed;
        };
    };
    rows.push_back({"FifoInputWaitsForItsWriterAndIsReadLikeAFile", fifo(WaveFile(Stereo16(), 3000)), nullptr});
    rows.push_back({"FifoInputWhoseWriterWritesNothingRefused", fifo({}), kInputNotWaveWarning,
                    "shorter than the 44-byte header"});
    rows.push_back({"InputSymlinkLoopRefused",
                    [](TRowFiles& f) {
                        f.input = f.work.File("loop.wav");
                        f.output = f.work.File("out.wav");
                        fs::create_symlink("loop.wav", f.input);
                    },
                    kInputNotOpenedWarning, "Too many levels of symbolic links"});
    rows.push_back({"InputNameLongerThanPathMaxRefused",
                    [](TRowFiles& f) {
                        f.input = f.work.File(std::string(5000, 'i'));
                        f.output = f.work.File("out.wav");
                    },
                    kInputNotOpenedWarning, "File name too long"});
    const std::tuple<const char*, const char*, const char*> devices[] = {
        {"DevNullAsInputRefused", "/dev/null", "shorter than the 44-byte header"},
        {"DevZeroAsInputRefused", "/dev/zero", "not RIFF/WAVE"}};
    for (auto [name, device, cause] : devices)
        rows.push_back({name,
                        [device](TRowFiles& f) {
                            f.input = device;
                            f.output = f.work.File("out.wav");
                        },
                        kInputNotWaveWarning, cause});
}

void AddOutputRows(std::vector<THostileRow>& rows) {
    rows.push_back({"OutputInMissingFolderRefused",
                    ValidInputAnd([](TRowFiles& f) {
                        f.output = f.work.File("missing/out.wav");
                        f.plainOutput = false;
                    }),
                    kOutputNotOpenedWarning, "No such file or directory"});
    rows.push_back({"OutputThatIsADirectoryRefused",
                    ValidInputAnd([](TRowFiles& f) {
                        f.output = f.work.File("folder.wav");
                        fs::create_directory(f.output);
                        f.plainOutput = false;
                    }),
                    kOutputNotOpenedWarning});
    rows.push_back({"EmptyOutputNameRefused",
                    ValidInputAnd([](TRowFiles& f) {
                        f.output.clear();
                        f.plainOutput = false;
                    }),
                    kOutputNotOpenedWarning});
    rows.push_back({"OutputOnDevFullReportedUnwritten",
                    ValidInputAnd([](TRowFiles& f) {
                        if (access("/dev/full", W_OK) != 0) f.skipReason = "this machine has no /dev/full";
                        f.output = "/dev/full";
                        f.plainOutput = false;
                    }),
                    kOutputNotWrittenWarning, "No space left on device"});
    rows.push_back({"OutputNameEndingInSlashRefused",
                    ValidInputAnd([](TRowFiles& f) {
                        f.output = f.work.File("out.wav") + "/";
                        f.plainOutput = false;
                    }),
                    kOutputNotOpenedWarning});
    rows.push_back({"OutputSymlinkLoopRefused",
                    ValidInputAnd([](TRowFiles& f) {
                        f.output = f.work.File("loop.wav");
                        fs::create_symlink("loop.wav", f.output);
                        f.plainOutput = false;
                    }),
                    kOutputNotOpenedWarning, "Too many levels of symbolic links"});
    rows.push_back({"OutputNameLongerThanPathMaxRefused",
                    ValidInputAnd([](TRowFiles& f) {
                        f.output = f.work.File(std::string(5000, 'o'));
                        f.plainOutput = false;
                    }),
                    kOutputNotOpenedWarning, "File name too long"});
    rows.push_back({"OutputInReadOnlyFolderRefused",
                    ValidInputAnd([](TRowFiles& f) {
                        fs::create_directory(f.work.File("locked"));
                        f.output = f.work.File("locked/out.wav");
                        chmod(f.work.File("locked").c_str(), 0555);
                        f.plainOutput = false;
                    }),
                    kOutputNotOpenedWarning, "Permission denied", true});
    // The link stays; its target, in a folder beside it, is the file.
    rows.push_back({"DanglingSymlinkOutputCreatesItsTarget",
                    ValidInputAnd([](TRowFiles& f) {
                        fs::create_directory(f.work.File("sub"));
                        fs::create_symlink("sub/made.wav", f.output);
                        f.plainOutput = false;
                    }),
                    nullptr});
    rows.push_back({"OutputSymlinkToOtherFileReplacesTarget",
                    ValidInputAnd([](TRowFiles& f) {
                        WriteBytes(f.work.File("target.wav"), {1, 2, 3});
                        fs::create_symlink("target.wav", f.output);
                    }),
                    nullptr});
}

// The input named once more as the output; the input must stay intact.
void AddSameFileRows(std::vector<THostileRow>& rows) {
    auto same = [&rows](std::string name, std::function<void(TRowFiles&)> rename) {
        rows.push_back({std::move(name), ValidInputAnd([rename](TRowFiles& f) {
                            f.plainOutput = false;
                            rename(f);
                        }),
                        kSameFilesWarning});
    };
    same("BothNamesEmptyRefused", [](TRowFiles& f) { f.input.clear(), f.output.clear(); });
    same("IdenticalNamesRefused", [](TRowFiles& f) { f.output = f.input; });
    same("OutputSymlinkToInputRefused", [](TRowFiles& f) {
        f.output = f.work.File("link.wav");
        fs::create_symlink("in.wav", f.output);
    });
    same("InputSymlinkToOutputRefused", [](TRowFiles& f) {
        f.output = f.input;
        f.input = f.work.File("link.wav");
        fs::create_symlink("in.wav", f.input);
    });
    same("OutputHardLinkToInputRefused", [](TRowFiles& f) {
        f.output = f.work.File("hard.wav");
        fs::create_hard_link(f.input, f.output);
    });
    same("OutputThroughSymlinkedFolderRefused", [](TRowFiles& f) {
        fs::create_directory_symlink(".", f.work.File("again"));
        f.output = f.work.File("again/in.wav");
    });
    same("RelativeOutputNameRefused", [](TRowFiles& f) {
        f.workingFolder = f.work.path();
        f.output = "in.wav";
    });
    same("DotSlashOutputNameRefused", [](TRowFiles& f) { f.output = f.work.File("./in.wav"); });
    same("DotDotOutputNameRefused", [](TRowFiles& f) {
        fs::create_directory(f.work.File("sub"));
        f.output = f.work.File("sub/../in.wav");
    });
    same("RelativeDotDotOutputNameRefused", [](TRowFiles& f) {
        fs::create_directory(f.work.File("sub"));
        f.workingFolder = f.work.File("sub");
        f.output = "../in.wav";
    });
}

std::vector<THostileRow> HostileRows() {
    std::vector<THostileRow> rows;
    AddHeaderCuts(rows);
    AddDataCuts(rows);
    AddFieldRows(rows);
    AddTagRows(rows);
    AddInputRows(rows);
    AddOutputRows(rows);
    AddSameFileRows(rows);
    return rows;
}

// Written data bytes, counted apart from the code under test.
std::uint64_t ExpectedDataBytes(const WaveHeader& h) {
    bool handled = (h.bitsPerSample == 8 || h.bitsPerSample == 16) && (h.channels == 1 || h.channels == 2);
    std::uint64_t frame = handled ? h.bitsPerSample / 8u * h.channels : 0;
    std::uint64_t step = 256u * std::uint64_t(h.blockAlign);
    std::uint64_t blocks = step == 0 ? 0 : (std::uint64_t(h.dataSize) + step - 1) / step;
    return blocks * 256u * frame;
}

class TWorkingFolder {
public:
    explicit TWorkingFolder(const std::string& folder) {
        if (folder.empty()) return;
        saved_ = fs::current_path();
        fs::current_path(folder);
    }
    ~TWorkingFolder() {
        if (!saved_.empty()) fs::current_path(saved_);
    }

private:
    fs::path saved_;
};

class HostileInput : public ::testing::TestWithParam<THostileRow> {
protected:
    void SetUp() override {
        ranAsNormalUser_ = GetParam().asNormalUser && testsupport::RanAsNormalUser();
        if (ranAsNormalUser_) return;
        GetParam().build(files_);
        if (!files_.skipReason.empty()) GTEST_SKIP() << files_.skipReason;
        if (files_.fifoFeed) PrepareFeed();
        inputHeader_ = InputHeader();
        inputBefore_ = RegularContent(files_.input);
        namesBefore_ = files_.work.Entries();
        outputLinkBefore_ = LinkContent(files_.output);
    }

    // What a symbolic link holds; null for any other name.
    std::optional<std::string> LinkContent(const std::string& path) const {
        std::error_code none;
        std::string full = InWorkingFolder(path);
        if (path.empty() || !fs::is_symlink(full, none)) return std::nullopt;
        return fs::read_symlink(full, none).string();
    }

    // The feed as a regular file beside the work folder, and what a run makes of it.
    void PrepareFeed() {
        feedFile_ = aside_.File("feed.wav");
        WriteBytes(feedFile_, *files_.fifoFeed);
        if (GetParam().warning) return;
        TRecordingView view;
        ASSERT_TRUE(RunOnce(feedFile_, aside_.File("feed-out.wav"), view));
        outputOfFeed_ = ReadBytes(aside_.File("feed-out.wav"));
    }

    // The FIFO's writer: it opens the FIFO 300 ms after it starts, when the
    // run should be waiting already. A run that does not wait leaves it
    // blocked in its open until the time limit ends it.
    std::unique_ptr<testsupport::TChild> StartWriter() const {
        if (!files_.fifoFeed) return nullptr;
        std::vector<std::string> argv = {"sh", "-c", "sleep 0.3 && exec cat -- \"$1\" > \"$2\"", "sh", feedFile_,
                                         files_.input};
        return std::unique_ptr<testsupport::TChild>(new testsupport::TChild(argv, {.secondsAllowed = 10}));
    }

    static void ExpectWriterDone(std::unique_ptr<testsupport::TChild> writer) {
        if (!writer) return;
        auto result = writer->Wait();
        EXPECT_TRUE(result.exited && result.status == 0) << "the writer did not get its bytes through: " << result.err;
    }

    std::optional<TBytes> RegularContent(const std::string& path) const {
        struct stat info;
        std::string full = InWorkingFolder(path);
        if (path.empty() || stat(full.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
        return ReadBytes(full);
    }

    std::string InWorkingFolder(const std::string& path) const {
        if (path.empty() || path[0] == '/' || files_.workingFolder.empty()) return path;
        return (fs::path(files_.workingFolder) / path).string();
    }

    WaveHeader InputHeader() const {
        auto bytes = files_.fifoFeed ? files_.fifoFeed : RegularContent(files_.input);
        std::uint8_t raw[kWaveHeaderBytes] = {};
        if (bytes && !bytes->empty()) std::memcpy(raw, bytes->data(), std::min(bytes->size(), kWaveHeaderBytes));
        return DecodeWaveHeader(raw);
    }

    bool FormatLineExpected() const {
        const char* w = GetParam().warning;
        return !w || w == kUnhandledFormatWarning || w == kOutputNotOpenedWarning || w == kOutputNotWrittenWarning;
    }

    void ExpectCompleteOutput() const {
        TBytes written = ReadBytes(InWorkingFolder(files_.output));
        WaveHeader expected = MakeOutputHeader(inputHeader_);
        EXPECT_EQ(expected.dataSize, OutputDataSize(inputHeader_));
        EXPECT_EQ(std::uint64_t(expected.dataSize), ExpectedDataBytes(inputHeader_));
        ASSERT_EQ(written.size(), kWaveHeaderBytes + expected.dataSize);
        EXPECT_EQ(TBytes(written.begin(), written.begin() + kWaveHeaderBytes), HeaderBytes(expected));
        if (outputOfFeed_) {
            EXPECT_EQ(written, *outputOfFeed_) << "not what the same bytes give from a regular file";
        }
    }

    // The file a warning's reason names: the input or the output; null for
    // a warning that names none.
    const std::string* NamedFile(const char* warning) const {
        if (warning == kInputNotOpenedWarning || warning == kInputNotReadWarning || warning == kInputNotWaveWarning ||
            warning == kUnhandledFormatWarning)
            return &files_.input;
        if (warning == kOutputNotOpenedWarning || warning == kOutputNotWrittenWarning) return &files_.output;
        return nullptr;
    }

    // The tool's one line: the warning, and for a file why in parentheses,
    // ending with the file's name as given.
    void ExpectToolWarning(const std::string& err) const {
        const THostileRow& row = GetParam();
        std::string line = std::string(kWarningCaption) + ": " + row.warning;
        const std::string* name = NamedFile(row.warning);
        if (!name) {
            EXPECT_EQ(err, line + "\n");
        } else if (row.cause) {
            EXPECT_EQ(err, line + " (" + row.cause + (name->empty() ? "" : ": " + *name) + ")\n");
        } else {
            EXPECT_TRUE(err.starts_with(line)) << err;
            EXPECT_TRUE(name->empty() || err.ends_with(*name + ")\n")) << err;
        }
    }

    void ExpectFilesAfterRun(bool succeeded, const std::optional<TBytes>& previousOutput) const {
        EXPECT_EQ(RegularContent(files_.input), inputBefore_) << "the input changed";
        auto names = files_.work.Entries();
        EXPECT_EQ(LinkContent(files_.output), outputLinkBefore_) << "an output name that is a link stays that link";
        if (!GetParam().warning) {
            EXPECT_TRUE(succeeded);
            ExpectCompleteOutput();
            names.erase(fs::path(files_.output).filename().string());
            auto before = namesBefore_;
            before.erase(fs::path(files_.output).filename().string());
            EXPECT_EQ(names, before) << "something besides the output appeared";
            return;
        }
        EXPECT_FALSE(succeeded);
        EXPECT_EQ(names, namesBefore_) << "a failed run left something behind";
        if (files_.plainOutput) {
            EXPECT_EQ(RegularContent(files_.output), previousOutput);
        }
        if (GetParam().name == "OutputThatIsADirectoryRefused") {
            EXPECT_TRUE(fs::is_empty(files_.output));
        }
    }

    TScratchDir aside_;  // outside the work folder, whose names are compared
    TRowFiles files_;
    std::string feedFile_;
    std::optional<TBytes> outputOfFeed_;
    WaveHeader inputHeader_;
    std::optional<TBytes> inputBefore_;
    std::set<std::string> namesBefore_;
    std::optional<std::string> outputLinkBefore_;
    bool ranAsNormalUser_ = false;  // in a child: nothing more to do here
};

// 0 written; 1 an input refused for what it is; 3 a file that could not be
// read or written, worth a retry.
int ExpectedStatus(const char* warning) {
    if (!warning) return 0;
    for (const char* retry : {kInputNotOpenedWarning, kInputNotReadWarning, kOutputNotOpenedWarning,
                              kOutputNotWrittenWarning})
        if (warning == retry) return 3;
    return 1;
}

TEST_P(HostileInput, RunJobEndsWithTheAllowedOutcome) {
    if (ranAsNormalUser_) return;
    TRecordingView view;
    bool succeeded;
    {
        TWorkingFolder here(files_.workingFolder);
        auto writer = StartWriter();
        succeeded = RunOnce(files_.input, files_.output, view);
        ExpectWriterDone(std::move(writer));
    }
    ASSERT_GE(view.events.size(), 3u);
    EXPECT_EQ(view.events.front(), "prepare");
    EXPECT_EQ(view.events[view.events.size() - 2], "release");
    EXPECT_EQ(view.events.back(), "close");
    std::vector<std::string> warnings;
    if (GetParam().warning) warnings.push_back(GetParam().warning);
    EXPECT_EQ(view.Warnings(), warnings);
    auto formatShown = std::count(view.events.begin(), view.events.end(), "format:" + DescribeWaveFormat(inputHeader_));
    EXPECT_EQ(formatShown, FormatLineExpected() ? 1 : 0);
    ExpectFilesAfterRun(succeeded, std::nullopt);
}

TEST_P(HostileInput, ToolExitsWithTheAllowedOutcome) {
    if (ranAsNormalUser_) return;
    std::optional<TBytes> previous;
    if (files_.plainOutput) {
        previous = TBytes{'o', 'l', 'd', '\n'};
        WriteBytes(InWorkingFolder(files_.output), *previous);
        namesBefore_ = files_.work.Entries();
    }
    TChildOptions options;
    options.workingFolder = files_.workingFolder;
    options.secondsAllowed = 60;
    auto writer = StartWriter();
    auto result = RunTool({"--quiet", "--strict", files_.input, files_.output}, options);
    ExpectWriterDone(std::move(writer));
    ASSERT_TRUE(result.exited) << "signal " << result.signal << (result.timedOut ? " (timed out)" : "");
    const char* warning = GetParam().warning;
    EXPECT_EQ(result.status, ExpectedStatus(warning));
    if (warning)
        ExpectToolWarning(result.err);
    else
        EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, FormatLineExpected() ? DescribeWaveFormat(inputHeader_) + "\n" : "");
    ExpectFilesAfterRun(result.status == 0, previous);
}

INSTANTIATE_TEST_SUITE_P(Rows, HostileInput, ::testing::ValuesIn(HostileRows()),
                         testsupport::TRowName{});

}  // namespace
}  // namespace reliability
