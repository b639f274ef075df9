# Stands in for the JSON library in the WebAssembly build: the host's CMake
# package would pull /usr/include into emscripten's compiles, and nothing the
# module links (the compiler core, the simulator) needs the library; only
# common/'s framing, which the module does not build, names it.
if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
endif()
