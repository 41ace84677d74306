// The one looping sound, through SDL_mixer. The audio device is opened only when a story
// first plays a sound.
#include <algorithm>

#include "backend/sdl/SdlImpl.h"

namespace orv {

void ChunkFreer::operator()(Mix_Chunk* c) const {
    // A chunk must not be freed while a channel still reads it.
    Mix_HaltChannel(0);
    Mix_FreeChunk(c);
}

void SdlBackend::Impl::ensureAudio() {
    if (audioTried) return;
    audioTried = true;
    audio = Subsystem(SDL_INIT_AUDIO);
    if (!audio.ok()) return;
    auto device = std::make_unique<MixerDevice>();
    if (device->open()) mixer = std::move(device);
}

void SdlBackend::playSound(const std::string& realPath, bool loop) {
    Impl& m = *impl_;
    m.ensureAudio();
    if (!m.mixer) return;
    m.chunk.reset();
    if (realPath.empty()) return;
    // The file is opened and closed here: SDL_mixer does not always close a stream it was
    // asked to close when the data turns out not to be a sound.
    std::unique_ptr<SDL_RWops, RWCloser> file(SDL_RWFromFile(realPath.c_str(), "rb"));
    if (!file) return;
    m.chunk.reset(Mix_LoadWAV_RW(file.get(), 0));
    if (!m.chunk) return;
    Mix_Volume(0, m.volume);
    if (Mix_PlayChannel(0, m.chunk.get(), loop ? -1 : 0) < 0) m.chunk.reset();
}

void SdlBackend::setVolume(int percent) {
    Impl& m = *impl_;
    m.volume = std::max(0, std::min(100, percent)) * MIX_MAX_VOLUME / 100;
    if (m.mixer) Mix_Volume(0, m.volume);
}

}  // namespace orv
