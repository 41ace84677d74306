// Libraries loaded when they are first needed rather than at start-up (the mixer, the picture
// decoders): every library loaded at start costs time and memory whether a story uses it or
// not. They stay loaded to the end of the process. Only back-end files include this.
#pragma once
#include <dlfcn.h>

#include <initializer_list>

namespace orv {

// The first of these names that loads, or null.
inline void* loadFirst(std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (void* lib = dlopen(name, RTLD_NOW | RTLD_LOCAL)) return lib;
    return nullptr;
}

// Looks `name` up in `lib` (null: not loaded) into `fn`; false when it is not there.
template <typename Fn>
bool findIn(void* lib, Fn& fn, const char* name) {
    fn = lib ? reinterpret_cast<Fn>(dlsym(lib, name)) : nullptr;
    return fn != nullptr;
}

// Why the last load or look-up failed, for a message.
inline const char* lastLoadError() {
    const char* why = dlerror();
    return why ? why : "not found";
}

}  // namespace orv
