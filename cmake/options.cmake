# The compiler settings of every build of the project, shared by the top-level build and the
# reference model's own (tests/model/CMakeLists.txt).

option(PLOVIK_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
# CI builds with warnings as errors (check.sh, .ci/run); a user's build only shows them.
option(PLOVIK_WERROR "Treat compiler warnings as errors" OFF)

# The loader's floating point depends on every rounding the source writes (the divide's double
# quotient is exact either way): no fused multiply-adds.
add_compile_options(-Wall -Wextra -Wshadow -ffp-contract=off)
if(PLOVIK_WERROR)
  add_compile_options(-Werror)
endif()
if(PLOVIK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
option(PLOVIK_TSAN "Build with ThreadSanitizer" OFF)
if(PLOVIK_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
