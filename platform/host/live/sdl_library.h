// SDL2, loaded only when a live window is wanted. Linked in at start-up, SDL
// and the fifty libraries behind it cost every run, headless ones included,
// about 10 ms and 10 million instructions before the first pixel.
#ifndef GLINTO_PLATFORM_HOST_LIVE_SDL_LIBRARY_H
#define GLINTO_PLATFORM_HOST_LIVE_SDL_LIBRARY_H

#include <SDL.h>

#include <string>

namespace host::live::sdl {

// Every SDL function the window uses, by its name without the SDL_ prefix.
// clang-format off
#define GLINTO_SDL_FUNCTIONS(X) \
  X(CreateRenderer) X(CreateTexture) X(CreateWindow) X(DestroyRenderer) X(DestroyTexture) \
  X(DestroyWindow) X(GetError) X(Init) X(PollEvent) X(Quit) X(RenderClear) X(RenderCopy) \
  X(RenderPresent) X(RenderSetIntegerScale) X(RenderSetLogicalSize) X(SetHint) \
  X(SetHintWithPriority) X(SetRenderDrawColor) X(SetWindowMinimumSize) X(SetWindowTitle) \
  X(ShowWindow) X(UpdateTexture)
// clang-format on

#define GLINTO_SDL_DECLARE(name) extern decltype(&::SDL_##name) name;
GLINTO_SDL_FUNCTIONS(GLINTO_SDL_DECLARE)
#undef GLINTO_SDL_DECLARE

// Loads the library and every function above, once; false, with the
// reason, when it cannot. Any thread, but not two at once.
bool Load(std::string& error);

}  // namespace host::live::sdl

#endif
