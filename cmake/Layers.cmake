# The layers' libraries. A layer sees only its own folder and the folders of the layers it links:
# each layer gets an include root of its own under the build tree that links just its folder, and
# passes on to its users only the roots of what it links. An include that reaches up names a path
# that no include root holds, so it fails to compile. scripts/check_layers.py checks the same
# order for headers and for the folders inside host/.

set(VANTROK_INCLUDE_ROOTS ${PROJECT_BINARY_DIR}/include)

# vantrok_layer_include_root(TARGET FOLDER) gives TARGET the include root that holds FOLDER (a
# path from the source root, such as "engine" or "host/patch") and nothing else.
function(vantrok_layer_include_root target folder)
  set(root ${VANTROK_INCLUDE_ROOTS}/${target})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(NOT EXISTS ${root}/${folder})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${root})
endfunction()

# vantrok_add_layer(NAME [FOLDER path] [EXCLUDE folders...] DEPENDS targets...) builds the static
# library vantrok_NAME from every .cpp below FOLDER (the calling folder by default), leaving out
# the EXCLUDE subfolders, which are libraries of their own. New files join by being added.
function(vantrok_add_layer name)
  cmake_parse_arguments(ARG "" "FOLDER" "EXCLUDE;DEPENDS" ${ARGN})
  if(NOT ARG_FOLDER)
    file(RELATIVE_PATH ARG_FOLDER ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${ARG_FOLDER}/*.cpp)
  foreach(excluded IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "^${PROJECT_SOURCE_DIR}/${ARG_FOLDER}/${excluded}/")
  endforeach()
  add_library(vantrok_${name} STATIC ${sources})
  vantrok_layer_include_root(vantrok_${name} ${ARG_FOLDER})
  target_link_libraries(vantrok_${name} PUBLIC ${ARG_DEPENDS} PRIVATE vantrok_options)
endfunction()
