// libsndfile's functions, loaded on their first call. Linked at start, the
// library and the codecs it brings (FLAC, Ogg, Vorbis, Opus, MP3) cost a
// WAVE run more to load and relocate than the run itself takes; only another
// container calls into it. Without the library every open fails, saying why.
#include <dlfcn.h>
#include <sndfile.h>

#include <cstring>
#include <string>

namespace {

constexpr char kLibraryName[] = "libsndfile.so.1";

struct TSndfileFunctions {
    decltype(&sf_open) open;
    decltype(&sf_open_fd) openFd;
    decltype(&sf_close) close;
    decltype(&sf_command) command;
    decltype(&sf_error) error;
    decltype(&sf_error_number) errorNumber;
    decltype(&sf_strerror) strerror;
    decltype(&sf_format_check) formatCheck;
    decltype(&sf_get_string) getString;
    decltype(&sf_set_string) setString;
    decltype(&sf_readf_int) readfInt;
    decltype(&sf_readf_double) readfDouble;
    decltype(&sf_writef_int) writefInt;
    decltype(&sf_writef_double) writefDouble;
};

std::string& LoadFailure() {
    static std::string failure;
    return failure;
}

template <typename Function>
bool Resolve(void* library, const char* name, Function& function) {
    void* address = dlsym(library, name);
    std::memcpy(&function, &address, sizeof function);
    return address != nullptr;
}

bool ResolveAll(void* library, TSndfileFunctions& f) {
    return Resolve(library, "sf_open", f.open) && Resolve(library, "sf_open_fd", f.openFd) &&
           Resolve(library, "sf_close", f.close) && Resolve(library, "sf_command", f.command) &&
           Resolve(library, "sf_error", f.error) && Resolve(library, "sf_error_number", f.errorNumber) &&
           Resolve(library, "sf_strerror", f.strerror) && Resolve(library, "sf_format_check", f.formatCheck) &&
           Resolve(library, "sf_get_string", f.getString) && Resolve(library, "sf_set_string", f.setString) &&
           Resolve(library, "sf_readf_int", f.readfInt) && Resolve(library, "sf_readf_double", f.readfDouble) &&
           Resolve(library, "sf_writef_int", f.writefInt) && Resolve(library, "sf_writef_double", f.writefDouble);
}

const TSndfileFunctions* Load() {
    static TSndfileFunctions functions;
    void* library = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (library && ResolveAll(library, functions)) return &functions;
    const char* why = dlerror();
    LoadFailure() = std::string(kLibraryName) + " cannot be loaded" + (why ? std::string(": ") + why : std::string());
    if (library) dlclose(library);
    return nullptr;
}

const TSndfileFunctions* Sndfile() {
    static const TSndfileFunctions* const loaded = Load();
    return loaded;
}

}  // namespace

// Only the calls the tool makes, each doing nothing without the library but
// what a failed open leads its caller to.
SNDFILE* sf_open(const char* path, int mode, SF_INFO* info) {
    auto* f = Sndfile();
    return f ? f->open(path, mode, info) : nullptr;
}

SNDFILE* sf_open_fd(int fd, int mode, SF_INFO* info, int closeDescriptor) {
    auto* f = Sndfile();
    return f ? f->openFd(fd, mode, info, closeDescriptor) : nullptr;
}

int sf_close(SNDFILE* file) { return Sndfile()->close(file); }

int sf_command(SNDFILE* file, int command, void* data, int size) {
    auto* f = Sndfile();
    return f ? f->command(file, command, data, size) : SF_ERR_UNRECOGNISED_FORMAT;
}

int sf_error(SNDFILE* file) {
    auto* f = Sndfile();
    return f ? f->error(file) : SF_ERR_UNRECOGNISED_FORMAT;
}

const char* sf_error_number(int number) { return Sndfile()->errorNumber(number); }

const char* sf_strerror(SNDFILE* file) {
    auto* f = Sndfile();
    return f ? f->strerror(file) : LoadFailure().c_str();
}

int sf_format_check(const SF_INFO* info) {
    auto* f = Sndfile();
    return f ? f->formatCheck(info) : SF_FALSE;
}

const char* sf_get_string(SNDFILE* file, int type) { return Sndfile()->getString(file, type); }
int sf_set_string(SNDFILE* file, int type, const char* text) { return Sndfile()->setString(file, type, text); }
sf_count_t sf_readf_int(SNDFILE* file, int* frames, sf_count_t count) { return Sndfile()->readfInt(file, frames, count); }
sf_count_t sf_readf_double(SNDFILE* file, double* frames, sf_count_t count) {
    return Sndfile()->readfDouble(file, frames, count);
}
sf_count_t sf_writef_int(SNDFILE* file, const int* frames, sf_count_t count) {
    return Sndfile()->writefInt(file, frames, count);
}
sf_count_t sf_writef_double(SNDFILE* file, const double* frames, sf_count_t count) {
    return Sndfile()->writefDouble(file, frames, count);
}
