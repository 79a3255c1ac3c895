# The program and the platform as one target per folder. A folder's target is every .cpp directly
# in it, found by one glob and nothing else: a file's folder decides which builds it is in, and
# no build takes files out of a folder or leaves a folder's file out by a condition. Each target
# is an object library, so that a program takes all of a layer's code whatever the link order:
# the layers call each other through the interfaces the lower ones declare (platform/pc/host_side.h)
# and the linker must not drop what only a lower layer calls.

# plovik_layer(NAME FOLDER): the target NAME of FOLDER (relative to the top of the tree).
function(plovik_layer name folder)
  file(GLOB _sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.cpp)
  if(_sources)
    add_library(${name} OBJECT ${_sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    add_dependencies(${name} plovik_layers)
  else()
    add_library(${name} INTERFACE) # headers alone
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
  endif()
endfunction()

# Before anything compiles: every include points the way the layers allow, every file is in a
# folder that some target builds (cmake/check_layers.cmake says the rules).
add_custom_target(plovik_layers
  COMMAND ${CMAKE_COMMAND} -DPLOVIK_ROOT=${PROJECT_SOURCE_DIR} -P
          ${PROJECT_SOURCE_DIR}/cmake/check_layers.cmake
  COMMENT "Checking the layers' includes"
  VERBATIM)

# The program's modules and the platform below them, the same in every build.
plovik_layer(plovik_app app)
plovik_layer(plovik_render render)
plovik_layer(plovik_display display)
plovik_layer(plovik_sound sound)
plovik_layer(plovik_formats formats)
plovik_layer(plovik_dos platform/dos)
plovik_layer(plovik_pc platform/pc)
plovik_layer(plovik_controls platform/controls)
plovik_layer(plovik_keys platform/keys)
set(PLOVIK_PROGRAM plovik_app plovik_render plovik_display plovik_sound plovik_formats plovik_dos
    plovik_pc plovik_controls plovik_keys)

# The span loops' vector twins (render/spans_sse2.cpp, render/spans_avx2.cpp) exist for x86-64
# only; elsewhere, or with this option off, the plain loops are all there is.
option(PLOVIK_VECTOR "Vector twins of the span loops, chosen at run time" ON)
if(PLOVIK_VECTOR AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  target_compile_definitions(plovik_render PRIVATE PLOVIK_VECTOR)
endif()
# The per-face twins are many short loops over lanes: -O3 unrolls them, so that their lanes stay
# in registers (at -O2 they went through memory, and their frames took half again as long).
set_source_files_properties(${PROJECT_SOURCE_DIR}/render/faces_avx2.cpp
                            ${PROJECT_SOURCE_DIR}/render/faces_sse2.cpp
                            PROPERTIES COMPILE_OPTIONS -O3)

# plovik_link(TARGET HOST...): TARGET takes the program and the platform, and the host targets
# named (the native host, PLOVIK_NATIVE_HOST, or the page's).
function(plovik_link target)
  target_link_libraries(${target} PRIVATE ${PLOVIK_PROGRAM} ${ARGN})
endfunction()

