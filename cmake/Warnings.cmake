# Project-wide warnings and sanitizers, applied to our own targets through vantrok_options.
add_library(vantrok_options INTERFACE)
target_compile_options(vantrok_options INTERFACE -Wall -Wextra -Wpedantic -Wshadow
                                                 -Wnon-virtual-dtor -Wno-missing-field-initializers)
if(VANTROK_WERROR)
  target_compile_options(vantrok_options INTERFACE -Werror)
endif()
if(VANTROK_SANITIZE)
  # The runtimes must see every object file, third-party headers included.
  add_compile_options(-fsanitize=${VANTROK_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${VANTROK_SANITIZE})
  if(VANTROK_SANITIZE MATCHES "undefined")
    add_compile_options(-fno-sanitize-recover=undefined)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      # clang 14 cannot emit coroutines with coverage counters and its function-type check
      # together ("Cannot represent a difference across sections"); C++ has no use for it.
      add_compile_options(-fno-sanitize=function)
    endif()
  endif()
endif()
