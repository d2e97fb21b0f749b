# The browser version's build settings (ENDLESS_WEB, emscripten's toolchain; scripts/web drives
# it). The C libraries are the ones scripts/web-libs built from Debian's sources into
# ENDLESS_WEB_PREFIX; find_package and pkg-config look there and in emscripten's own system.
if(NOT ENDLESS_WEB_PREFIX)
  message(FATAL_ERROR "ENDLESS_WEB_PREFIX must name the folder scripts/web-libs printed")
endif()
list(APPEND CMAKE_FIND_ROOT_PATH ${ENDLESS_WEB_PREFIX})
list(APPEND CMAKE_PREFIX_PATH ${ENDLESS_WEB_PREFIX})
set(ENV{PKG_CONFIG_LIBDIR} ${ENDLESS_WEB_PREFIX}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(OPENSSL_INCLUDE_DIR ${ENDLESS_WEB_PREFIX}/include CACHE PATH "")
set(OPENSSL_CRYPTO_LIBRARY ${ENDLESS_WEB_PREFIX}/lib/libcrypto.a CACHE FILEPATH "")
# Boost is header-only for us: the machine's headers, through a folder that holds only them.
set(Boost_INCLUDE_DIR ${ENDLESS_WEB_PREFIX}/host CACHE PATH "")
set(Boost_NO_BOOST_CMAKE ON)

# Emscripten's libc++ (clang 14) lacks a few C++20 parts the code uses; the headers in
# web-include fill them and step aside where the library has them.
include_directories(BEFORE SYSTEM ${CMAKE_SOURCE_DIR}/cmake/web-include)
# The code catches what its libraries throw (JSON readers, filesystem): exceptions stay on.
add_compile_options(-fexceptions)
add_link_options(-fexceptions)
# The routines' symmetric transfer between coroutines is a tail call; Chromium runs them. Only
# those: clang 14 also turns plain calls into tail calls that free the caller's copies of
# structures passed by value before the callee reads them.
add_compile_options(-mtail-call -fno-optimize-sibling-calls -Wno-deprecated-experimental-coroutine)
add_link_options(-mtail-call)
