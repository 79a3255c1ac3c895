# The harness bodies, shared by the fuzzing build (fuzz/CMakeLists.txt) and the test suite,
# which replays the inputs kept under fuzz/regressions/.
set(PLOVIK_FUZZ_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/common.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scene.cpp
  ${CMAKE_CURRENT_LIST_DIR}/loader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/texture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wave.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame.cpp)
# The differential harness needs the reference model.
set(PLOVIK_FUZZ_DIFF_SOURCES ${CMAKE_CURRENT_LIST_DIR}/diff.cpp)
