# Compiler cache, warnings and sanitizers.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  # The test programs use precompiled headers, which the cache takes only
  # with these sloppiness settings.
  set(launcher ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
endif()

# The linker: lld where the compiler can use it (gold, then the default,
# otherwise). The ci build links a few hundred test programs against the
# sanitized libraries; lld needs about three quarters of ld.bfd's processor
# time for them and much less wall time.
set(VO_LINKER "" CACHE STRING "Linker for -fuse-ld= (empty: lld, else gold, else the compiler's default)")
include(CheckLinkerFlag)
if(VO_LINKER)
  add_link_options(-fuse-ld=${VO_LINKER})
else()
  foreach(ld lld gold)
    check_linker_flag(CXX -fuse-ld=${ld} VO_HAVE_LD_${ld})
    if(VO_HAVE_LD_${ld})
      add_link_options(-fuse-ld=${ld})
      break()
    endif()
  endforeach()
endif()

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "" FORCE)
endif()

add_compile_options(-Wall -Wextra -Wno-unused-parameter)
option(VO_WERROR "Treat compiler warnings as errors" OFF)
if(VO_WERROR)
  add_compile_options(-Werror)
  # g++ 12 with sanitizers reports uses of uninitialised members inside the
  # standard library's own code (std::regex, std::function) that cannot
  # happen; those reports stay warnings.
  if(VO_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-error=maybe-uninitialized)
  endif()
endif()

# g++ 12 at -O3 (the release preset) reports overlapping copies inside
# std::string's own concatenation that cannot happen; those stay silent there.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13
   AND CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo" AND CMAKE_CXX_FLAGS_RELWITHDEBINFO MATCHES "-O3")
  add_compile_options(-Wno-restrict)
endif()

if(VO_SANITIZE)
  add_compile_options(-fsanitize=${VO_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=${VO_SANITIZE})
  # The script values' small-block pools are left out under the address
  # sanitizer, and must be so in every file alike: a benchmark compiled
  # uninstrumented would otherwise free pool blocks the sanitized libraries
  # took from the general allocator, and the other way round.
  if(VO_SANITIZE MATCHES "address")
    add_compile_definitions(VO_SL_POOL_ENABLED=0)
  endif()
endif()
# Checks of VO_SANITIZE's groups left out. The ci and fuzz presets leave out
# the undefined-behaviour checks of every pointer use (alignment, null,
# pointer-overflow): they are half of a library's compile time under g++ at
# -Og and most of the checks' compile time at clang's -O0, while the address
# sanitizer already stops a test or a fuzz run at any access through a bad
# pointer. The arithmetic and range checks a decoder needs (shift, signed
# overflow, division, bounds, enum and bool values, float casts, the
# dynamic type of a call) stay.
set(VO_SANITIZE_EXCEPT "" CACHE STRING "Checks of VO_SANITIZE left out (ci, fuzz: alignment,null,pointer-overflow)")
if(VO_SANITIZE AND VO_SANITIZE_EXCEPT)
  add_compile_options(-fno-sanitize=${VO_SANITIZE_EXCEPT})
endif()

# libFuzzer: every library is instrumented for coverage; the fuzz programs
# themselves link the fuzzer (tests/fuzz).
if(VO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VO_FUZZ needs clang (use the fuzz preset)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
