# cmake -DPLOVIK_ROOT=DIR -P cmake/check_layers.cmake: fails, naming each file and its fault, when
#  - a source file lies where no target builds it: every .cpp and .h of the program and the
#    platform must be directly in one of the layer folders below;
#  - an include points the wrong way: each folder may include its own files and those of the
#    folders listed for it, nothing else;
#  - code below the hosts includes a system header: the program, the services and the emulated
#    PC use the C++ standard library alone, so that only the host folders reach the host;
#  - a test suite is not named after its file: the suites of tests/keys_test.cpp are Keys,
#    KeysDeathTest, KeysSomething (the name, lower-cased, starts with the file's words run together).
# The build runs it before it compiles anything, and CTest as the test Layers.
cmake_minimum_required(VERSION 3.20)
if(NOT PLOVIK_ROOT)
  message(FATAL_ERROR "usage: cmake -DPLOVIK_ROOT=DIR -P check_layers.cmake")
endif()
set(root ${PLOVIK_ROOT})

# Each layer and the layers it may include. The program: app -> sound, render -> display ->
# the services; any layer -> the file formats and the key tables.
set(_leaves formats platform/keys)
set(allow_app app render display sound platform/dos ${_leaves})
set(allow_app/main app)
set(allow_render render display ${_leaves})
set(allow_display display platform/dos ${_leaves})
set(allow_sound sound display platform/dos ${_leaves})
set(allow_formats formats)
# The platform: the services -> the emulated PC; the hosts -> the emulated PC. The test controls
# (host.h) are an interface that the PC and the services implement, for the tests, the tools and
# the hosts; the program never sees them.
set(allow_platform/dos platform/dos platform/pc platform/controls ${_leaves})
set(allow_platform/pc platform/pc platform/controls ${_leaves})
set(allow_platform/controls platform/controls)
set(allow_platform/keys platform/keys platform/controls)
set(_host platform/pc platform/controls ${_leaves})
set(allow_platform/native platform/native ${_host})
set(allow_platform/sdl platform/sdl ${_host})
set(allow_platform/nosdl platform/nosdl ${_host})
set(allow_platform/page platform/page ${_host})
# The reference model is written from the rules alone: it includes nothing of the program.
set(allow_tests/model tests/model)
# The tools build on their own too: the formats, and (contactsheet) the program's display code.
set(allow_tools tools formats app render display platform/controls)
set(_program_layers app render display sound formats platform/dos platform/pc platform/controls
    platform/keys)
set(_layers ${_program_layers} app/main platform/native platform/sdl platform/nosdl platform/page
    tests/model tests/support tests/web tests tools fuzz bench web)
# Free to include anything: the tests and their helpers, the harnesses, the benchmarks.
set(_open tests/support tests/web tests fuzz bench web)

set(failures "")
set(told "")
macro(fail text)
  string(APPEND failures "  ${text}\n")
endmacro()

# The layer of a path relative to the root: the longest layer folder it lies in; "" for none.
function(layer_of path out)
  set(best "")
  foreach(layer ${_layers})
    string(LENGTH "${layer}/" n)
    string(SUBSTRING "${path}" 0 ${n} head)
    string(LENGTH "${best}" b)
    if(head STREQUAL "${layer}/" AND n GREATER b)
      set(best ${layer})
    endif()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files RELATIVE ${root} LIST_DIRECTORIES false
     ${root}/app/* ${root}/render/* ${root}/display/* ${root}/sound/* ${root}/formats/*
     ${root}/platform/* ${root}/tests/* ${root}/tools/* ${root}/fuzz/* ${root}/bench/*
     ${root}/web/*)
list(FILTER files INCLUDE REGEX "\\.(cpp|h)$")
list(SORT files)

foreach(file ${files})
  layer_of("${file}" layer)
  get_filename_component(dir "${file}" DIRECTORY)
  # A target globs its folder alone: a file in a folder below it, or in a folder that is no
  # layer, would be built by nothing.
  if(layer STREQUAL "" OR (layer IN_LIST _program_layers AND NOT dir STREQUAL layer) OR
     (file MATCHES "^platform/" AND NOT dir STREQUAL layer))
    fail("${file}: in no layer's folder, so no target builds it (see CONTRIBUTING.md)")
    continue()
  endif()
  file(STRINGS ${root}/${file} lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line ${lines})
    if(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
      set(name ${CMAKE_MATCH_1})
      set(found "")
      foreach(base ${root}/${dir} ${root} ${root}/tests/model)
        cmake_path(ABSOLUTE_PATH name BASE_DIRECTORY ${base} NORMALIZE OUTPUT_VARIABLE at)
        if(EXISTS ${at})
          set(found ${at})
          break()
        endif()
      endforeach()
      if(found STREQUAL "")
        fail("${file}: #include \"${name}\" names no file of the tree")
        continue()
      endif()
      cmake_path(RELATIVE_PATH found BASE_DIRECTORY ${root} OUTPUT_VARIABLE target)
      layer_of("${target}" to)
      if(layer IN_LIST _open OR to STREQUAL layer)
        continue()
      endif()
      if(NOT to IN_LIST allow_${layer})
        fail("${file}: #include \"${name}\": ${layer}/ may not include ${to}/")
      endif()
    elseif(line MATCHES "#[ \t]*include[ \t]*<([^>]+)>")
      # Below the hosts: the C++ standard library's headers and the processor's intrinsics
      # (x86's, and WebAssembly's vectors').
      set(name ${CMAKE_MATCH_1})
      if(layer IN_LIST _program_layers AND NOT name MATCHES "^[a-z_]+$" AND
         NOT name MATCHES "^([a-z]+intrin|wasm_simd128)\\.h$")
        fail("${file}: #include <${name}>: only the hosts reach the host's own headers")
      endif()
    endif()
  endforeach()
  # Suites named after their file.
  if(dir STREQUAL "tests" AND file MATCHES "_test\\.cpp$")
    get_filename_component(stem "${file}" NAME_WE)
    string(REGEX REPLACE "_test$" "" stem "${stem}")
    string(REPLACE "_" "" stem "${stem}")
    file(STRINGS ${root}/${file} tests REGEX "^(TEST|TEST_F|TEST_P|TYPED_TEST)\\(")
    foreach(test ${tests})
      string(REGEX REPLACE "^[A-Z_]+\\([ \t]*([A-Za-z0-9_]+).*" "\\1" suite "${test}")
      string(TOLOWER "${suite}" lower)
      string(FIND "${lower}" "${stem}" at)
      if(NOT at EQUAL 0 AND NOT "${file}:${suite}" IN_LIST told)
        list(APPEND told "${file}:${suite}")
        fail("${file}: suite ${suite} is not named after its file")
      endif()
    endforeach()
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "The layers (CONTRIBUTING.md, \"The layout\"):\n${failures}")
endif()
