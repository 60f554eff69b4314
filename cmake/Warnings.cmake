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

# vantrok_add_layer(NAME DEPENDS...) builds the static library vantrok_NAME from every .cpp below
# the calling folder. New files join by being added; no list to edit.
function(vantrok_add_layer name)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(vantrok_${name} STATIC ${sources})
  target_include_directories(vantrok_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(vantrok_${name} PUBLIC ${ARG_DEPENDS} PRIVATE vantrok_options)
endfunction()
