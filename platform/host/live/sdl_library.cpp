/*
 * Binds SDL2 at run time: each entry of the function list becomes a pointer, null at first, that
 * Load fills from the shared library. The pointers are filled all together or, after a failure,
 * all null again, so a caller can test one of them to learn whether SDL is there. Both outcomes
 * are remembered, and a later call repeats the first answer without trying again.
 */
#include "platform/host/live/sdl_library.h"

#include <dlfcn.h>

namespace host::live::sdl {

#define GLINTO_SDL_DEFINE(name) decltype(&::SDL_##name) name = nullptr;
GLINTO_SDL_FUNCTIONS(GLINTO_SDL_DEFINE)
#undef GLINTO_SDL_DEFINE

bool Load(std::string& error) {
  static bool loaded = false;
  static std::string failure;
  if (loaded) return true;
  if (!failure.empty()) {
    error = failure;
    return false;
  }
  void* library = ::dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* why = ::dlerror();
    failure = std::string("SDL2 cannot be loaded: ") + (why ? why : "unknown error");
    error = failure;
    return false;
  }
  bool complete = true;
#define GLINTO_SDL_LOOK_UP(name)                                           \
  name = reinterpret_cast<decltype(name)>(::dlsym(library, "SDL_" #name)); \
  if (!name && complete) {                                                 \
    complete = false;                                                      \
    failure = "SDL2 cannot be loaded: it has no function SDL_" #name;      \
  }
  GLINTO_SDL_FUNCTIONS(GLINTO_SDL_LOOK_UP)
#undef GLINTO_SDL_LOOK_UP
  if (!complete) {
// Pointers already found would dangle once the library is closed.
#define GLINTO_SDL_FORGET(name) name = nullptr;
    GLINTO_SDL_FUNCTIONS(GLINTO_SDL_FORGET)
#undef GLINTO_SDL_FORGET
    ::dlclose(library);
    error = failure;
    return false;
  }
  loaded = true;
  return true;
}

}  // namespace host::live::sdl
