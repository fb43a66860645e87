# The libraries that scripts/setup.sh cross-built into ZUL_DEPS.
set(ZUL_DEPS "$ENV{ZUL_DEPS}" CACHE PATH "prefix of the cross-built dependencies")
if(NOT EXISTS "${ZUL_DEPS}/lib/liblua52.a")
  message(FATAL_ERROR "dependencies not found in '${ZUL_DEPS}': run scripts/setup.sh")
endif()

# Lua is compiled as C++: include lua.h directly, never lua.hpp.
add_library(lua52 STATIC IMPORTED GLOBAL)
set_target_properties(lua52 PROPERTIES
  IMPORTED_LOCATION "${ZUL_DEPS}/lib/liblua52.a"
  INTERFACE_INCLUDE_DIRECTORIES "${ZUL_DEPS}/include/lua5.2")

set(GTest_DIR "${ZUL_DEPS}/lib/cmake/GTest")
set(fmt_DIR "${ZUL_DEPS}/lib/cmake/fmt")
set(spdlog_DIR "${ZUL_DEPS}/lib/cmake/spdlog")
find_package(GTest CONFIG REQUIRED)
find_package(fmt CONFIG REQUIRED)
find_package(spdlog CONFIG REQUIRED)

# A 32-bit Lua 5.2 compiler: 64-bit compilers make chunks the engine rejects.
find_program(ZUL_LUAC NAMES luac5.2 REQUIRED)

# The LZMA SDK's 7z decoder (C).
add_library(lzmasdk STATIC IMPORTED GLOBAL)
set_target_properties(lzmasdk PROPERTIES
  IMPORTED_LOCATION "${ZUL_DEPS}/lib/liblzmasdk.a"
  INTERFACE_INCLUDE_DIRECTORIES "${ZUL_DEPS}/include/lzmasdk"
  INTERFACE_COMPILE_DEFINITIONS "Z7_PPMD_SUPPORT;Z7_EXTRACT_ONLY")

set(CURL_DIR "${ZUL_DEPS}/lib/cmake/CURL")
find_package(CURL CONFIG REQUIRED)

# The window toolkit's libraries: pugixml, minizip over zlib, libwebp's decoder, nanosvg, libspng.
foreach(lib pugixml minizip webpdec spng)
  add_library(${lib} STATIC IMPORTED GLOBAL)
  set_target_properties(${lib} PROPERTIES IMPORTED_LOCATION "${ZUL_DEPS}/lib/lib${lib}.a")
endforeach()
set_target_properties(pugixml PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${ZUL_DEPS}/include/pugixml")
set_target_properties(webpdec PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${ZUL_DEPS}/include/webp")
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)
set_target_properties(minizip PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${ZUL_DEPS}/include/minizip"
  INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)
add_library(nanosvg INTERFACE IMPORTED GLOBAL)
set_target_properties(nanosvg PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${ZUL_DEPS}/include/nanosvg")
# libspng's header wants SPNG_STATIC for a static library.
set_target_properties(spng PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${ZUL_DEPS}/include/spng"
  INTERFACE_COMPILE_DEFINITIONS SPNG_STATIC
  INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)
