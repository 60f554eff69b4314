# Every third-party dependency, found once for all layers. All come from Debian packages
# (scripts/setup.sh installs them).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenSSL REQUIRED COMPONENTS Crypto SSL)
find_package(CURL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(fmt REQUIRED)
find_package(CLI11 CONFIG REQUIRED)
find_package(glm CONFIG REQUIRED)
find_package(SDL2 CONFIG REQUIRED)
pkg_check_modules(LUAJIT REQUIRED IMPORTED_TARGET luajit)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(SDL2_TTF REQUIRED IMPORTED_TARGET SDL2_ttf)
pkg_check_modules(SDL2_IMAGE REQUIRED IMPORTED_TARGET SDL2_image)

# Standalone Asio is header-only.
find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
add_library(vantrok_asio INTERFACE)
target_include_directories(vantrok_asio SYSTEM INTERFACE ${ASIO_INCLUDE_DIR})
target_compile_definitions(vantrok_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
target_link_libraries(vantrok_asio INTERFACE Threads::Threads)
if(VANTROK_SANITIZE MATCHES "thread" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GCC warns that TSan cannot see Asio's thread fences; Asio's own locks keep it race-free.
  target_compile_options(vantrok_asio INTERFACE -Wno-tsan)
endif()

if(VANTROK_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(VANTROK_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
