# The core library's sources: Array, String and Number (core/) and the toolkit every native
# is written with (natives/). They need no library beyond the engine.
file(GLOB GAME_CORE_SOURCES CONFIGURE_DEPENDS
     ${CMAKE_CURRENT_LIST_DIR}/*.cpp ${CMAKE_CURRENT_LIST_DIR}/../natives/*.cpp)
