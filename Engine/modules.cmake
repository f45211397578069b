# The native modules' sources and the libraries they use: shared by the programs' build
# (Engine/CMakeLists.txt) and the fuzzing build (fuzz/CMakeLists.txt).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
# The sound checks read Ogg Vorbis, FLAC and MP3 files with the decoders SDL_mixer uses.
pkg_check_modules(GAME_LIBRARIES REQUIRED IMPORTED_TARGET sdl SDL_image SDL_mixer SDL_gfx SDL_ttf libenet vorbisfile flac
                  mad)

# The font Engine.loadDefaultFont opens, from the fonts-dejavu-core package.
find_file(GAME_DEFAULT_FONT DejaVuSans.ttf PATHS /usr/share/fonts/truetype/dejavu NO_DEFAULT_PATH REQUIRED)

# Layer by layer: the core library with the natives' toolkit (core/core.cmake), then the
# Engine namespace (engine/) and the Network namespace (network/).
include(${CMAKE_CURRENT_LIST_DIR}/core/core.cmake)
file(GLOB GAME_MODULE_SOURCES CONFIGURE_DEPENDS
     ${CMAKE_CURRENT_LIST_DIR}/engine/*.cpp ${CMAKE_CURRENT_LIST_DIR}/network/*.cpp)
