// The one looping sound, through SDL_mixer. The mixer library, with the dozens of codec
// libraries it brings along, is loaded only when a story first plays a sound: most of a
// player's start-up time went into loading libraries that a story without sound never uses.
// The audio device is opened at the same moment.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "backend/render/LoadedLater.h"
#include "backend/sdl/SdlImpl.h"

namespace orv {

namespace {

// The mixer's functions, looked up once in the library loaded at the first sound.
struct MixerLibrary {
    bool ok = false;
    decltype(&Mix_OpenAudio) OpenAudio = nullptr;
    decltype(&Mix_CloseAudio) CloseAudio = nullptr;
    decltype(&Mix_LoadWAV_RW) LoadWAV_RW = nullptr;
    decltype(&Mix_FreeChunk) FreeChunk = nullptr;
    decltype(&Mix_HaltChannel) HaltChannel = nullptr;
    decltype(&Mix_PlayChannelTimed) PlayChannelTimed = nullptr;
    decltype(&Mix_Volume) Volume = nullptr;

    MixerLibrary() {
        // Kept loaded to the end of the process: chunks and the device live until then.
        void* lib = loadFirst({"libSDL2_mixer-2.0.so.0", "libSDL2_mixer.so"});
        ok = findIn(lib, OpenAudio, "Mix_OpenAudio") && findIn(lib, CloseAudio, "Mix_CloseAudio") &&
             findIn(lib, LoadWAV_RW, "Mix_LoadWAV_RW") && findIn(lib, FreeChunk, "Mix_FreeChunk") &&
             findIn(lib, HaltChannel, "Mix_HaltChannel") && findIn(lib, PlayChannelTimed, "Mix_PlayChannelTimed") &&
             findIn(lib, Volume, "Mix_Volume");
    }
};

const MixerLibrary& mixerLibrary() {
    static const MixerLibrary library;
    return library;
}

}  // namespace

void ChunkFreer::operator()(Mix_Chunk* c) const {
    // A chunk must not be freed while a channel still reads it.
    mixerLibrary().HaltChannel(0);
    mixerLibrary().FreeChunk(c);
}

MixerDevice::~MixerDevice() {
    if (open_) mixerLibrary().CloseAudio();
}

bool MixerDevice::open() {
    open_ = mixerLibrary().ok && mixerLibrary().OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) == 0;
    return open_;
}

namespace {

// Standard error, quiet for a while: the sound libraries say at length, line after line, why
// each way to a sound device failed, where the reader needs one line.
class QuietStderr {
public:
    QuietStderr() {
        std::fflush(stderr);
        kept_ = dup(STDERR_FILENO);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (kept_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
        if (null >= 0) close(null);
    }
    ~QuietStderr() {
        std::fflush(stderr);
        if (kept_ < 0) return;
        dup2(kept_, STDERR_FILENO);
        close(kept_);
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int kept_ = -1;
};

}  // namespace

void SdlBackend::Impl::ensureAudio() {
    if (audioTried) return;
    audioTried = true;
    {
        QuietStderr quiet;
        if (mixerLibrary().ok) {
            audio = Subsystem(SDL_INIT_AUDIO);
            if (audio.ok()) {
                auto device = std::make_unique<MixerDevice>();
                if (device->open()) mixer = std::move(device);
            }
        }
    }
    if (!mixer) std::fprintf(stderr, "orvane: no sound device; playing without sound\n");
}

void SdlBackend::playSound(const std::string& realPath, bool loop, const ReadBytes& read) {
    Impl& m = *impl_;
    m.ensureAudio();
    if (!m.mixer) return;
    m.chunk.reset();
    if (realPath.empty()) return;
    // The file is opened and closed here: SDL_mixer does not always close a stream it was
    // asked to close when the data turns out not to be a sound.
    // A file inside an archive is read whole first; the chunk keeps its own copy of the sound.
    std::string bytes;
    if (read && !read(bytes)) return;
    std::unique_ptr<SDL_RWops, RWCloser> file(read ? SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()))
                                                   : SDL_RWFromFile(realPath.c_str(), "rb"));
    if (!file) return;
    m.chunk.reset(mixerLibrary().LoadWAV_RW(file.get(), 0));
    if (!m.chunk) return;
    mixerLibrary().Volume(0, m.volume);
    // Starting the channel again plays the sound from its beginning, even the same file.
    if (mixerLibrary().PlayChannelTimed(0, m.chunk.get(), loop ? -1 : 0, -1) < 0) m.chunk.reset();
}

void SdlBackend::setVolume(int percent) {
    Impl& m = *impl_;
    m.volume = std::max(0, std::min(100, percent)) * MIX_MAX_VOLUME / 100;
    if (m.mixer) mixerLibrary().Volume(0, m.volume);
}

}  // namespace orv
