# The check that every source and every header compiles on its own (VO_ALONE,
# the ci preset; the target `alone`). Batches (VO_UNITY, VO_TEST_UNITY) and
# the precompiled test headers let a source lean on the includes of the
# sources before it, or on the precompiled header, where a build without
# them (release, tsan, a plain configuration) fails. So each source that the
# build compiles in a batch or with a precompiled header is compiled once
# more alone, and each header alone in a unit of its own that only includes
# it, with its owner's flags (include folders, definitions, options) and
# neither batch nor precompiled header: its checks only (-fsyntax-only, by
# cmake/SyntaxOnly.sh, which leaves an empty object file for the build
# tool). What a source or header includes is followed as for any object, so
# only what changed is checked again. About 750 units; each costs most of
# what compiling it costs (the front end is the larger part at -O0), 1.5 s
# of processor time for a library source to 15 s for a large forms test on
# a busy machine: `tools/dev.sh test` runs the check beside the tests, at
# the lowest priority.

# vo_alone(<owner> <sources...>)
# Checks the sources alone with the flags of the target <owner> (a library,
# a test program: its own and those its libraries pass on).
function(vo_alone owner)
  if(NOT VO_ALONE OR NOT ARGN)
    return()
  endif()
  set(check ${owner}_alone)
  if(NOT TARGET ${check})
    add_library(${check} OBJECT EXCLUDE_FROM_ALL)
    target_include_directories(${check} PRIVATE $<TARGET_PROPERTY:${owner},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${check} PRIVATE $<TARGET_PROPERTY:${owner},COMPILE_DEFINITIONS>)
    target_compile_options(${check} PRIVATE $<TARGET_PROPERTY:${owner},COMPILE_OPTIONS>)
    set_target_properties(${check} PROPERTIES UNITY_BUILD OFF DISABLE_PRECOMPILE_HEADERS ON AUTOMOC OFF
                                              CXX_COMPILER_LAUNCHER "sh;${PROJECT_SOURCE_DIR}/cmake/SyntaxOnly.sh")
    if(NOT TARGET alone)
      add_custom_target(alone)
    endif()
    add_dependencies(alone ${check})
  endif()
  target_sources(${check} PRIVATE ${ARGN})
endfunction()

# vo_alone_library(<library>)
# The sources of a folder library that VO_UNITY compiles in batches (not
# those named in VO_UNITY_SKIP, which it compiles alone).
function(vo_alone_library target)
  if(NOT VO_ALONE OR NOT VO_UNITY)
    return()
  endif()
  get_target_property(srcs ${target} SOURCES)
  set(batched "")
  foreach(src ${srcs})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${src})
    if(src MATCHES "\\.cpp$" AND NOT rel IN_LIST VO_UNITY_SKIP)
      list(APPEND batched ${src})
    endif()
  endforeach()
  vo_alone(${target} ${batched})
endfunction()

# vo_alone_headers()
# Every header of the folder libraries, the program, the tools and the
# tests that its own source (X.cpp beside X.h) does not include first, each
# included alone by a unit of its own (made in the build folder,
# alone/<header path>.cpp) with the flags of the library it belongs to:
# <folder>/X.h its folder's library, <folder>/gui/X.h its forms' library,
# tools/<tool>/X.h the tool's library, shell/app/X.h the program's; a
# header of tests/ those of a test program that links every library, the
# drive simulator, the tools, Qt's test library and Google Benchmark.
function(vo_alone_headers)
  if(NOT VO_ALONE)
    return()
  endif()
  set(tests_owner vo_alone_test_flags)
  add_library(${tests_owner} OBJECT EXCLUDE_FROM_ALL ${CMAKE_CURRENT_BINARY_DIR}/alone/test_flags.cpp)
  file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/alone/test_flags.cpp
       CONTENT "// The flags of a test program that links everything, for the check of the tests' headers.\n")
  vo_test_program(${tests_owner})
  target_compile_definitions(${tests_owner} PRIVATE ${VO_TEST_DEFINITIONS})
  get_property(layers GLOBAL PROPERTY VO_LAYERS)
  string(REGEX MATCHALL "[|]([a-z]+):" folders "${layers}")
  foreach(folder ${folders})
    string(REGEX REPLACE "[|:]" "" folder ${folder})
    foreach(lib ${folder} ${folder}_gui)
      if(TARGET ${lib})
        target_link_libraries(${tests_owner} PRIVATE ${lib})
      endif()
    endforeach()
  endforeach()
  foreach(lib drivesim slarc fieldrule vo_testsupport Qt6::Test benchmark::benchmark)
    if(TARGET ${lib})
      target_link_libraries(${tests_owner} PRIVATE ${lib})
    endif()
  endforeach()
  target_link_libraries(${tests_owner} PRIVATE GTest::gtest)

  file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests/*.h
       ${PROJECT_SOURCE_DIR}/tools/*.h ${PROJECT_SOURCE_DIR}/shell/app/*.h)
  foreach(folder ${folders})
    string(REGEX REPLACE "[|:]" "" folder ${folder})
    file(GLOB own CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/${folder}/*.h
         ${PROJECT_SOURCE_DIR}/${folder}/gui/*.h)
    list(APPEND headers ${own})
  endforeach()
  list(SORT headers)
  foreach(header ${headers})
    if(header MATCHES "^tests/")
      set(owner ${tests_owner})
    elseif(header MATCHES "^tools/([^/]+)/")
      set(owner ${CMAKE_MATCH_1})
    elseif(header MATCHES "^shell/app/")
      set(owner shell_app)
    elseif(header MATCHES "^([^/]+)/gui/")
      set(owner ${CMAKE_MATCH_1}_gui)
    elseif(header MATCHES "^([^/]+)/")
      set(owner ${CMAKE_MATCH_1})
    endif()
    if(NOT TARGET ${owner})
      # A header of a part this build leaves out (the forms without VO_GUI).
      continue()
    endif()
    # A header that its own source includes first is compiled alone with
    # that source: every source is compiled alone, without a precompiled
    # header, by the build or by this check. (Read when the build folder is
    # configured, as CI's always is.)
    string(REGEX REPLACE "\\.h$" ".cpp" own_source ${header})
    if(EXISTS ${PROJECT_SOURCE_DIR}/${own_source})
      file(STRINGS ${PROJECT_SOURCE_DIR}/${own_source} first_include REGEX "^#include " LIMIT_COUNT 1)
      if(first_include STREQUAL "#include \"${header}\"")
        continue()
      endif()
    endif()
    set(unit ${CMAKE_CURRENT_BINARY_DIR}/alone/${header}.cpp)
    file(CONFIGURE OUTPUT ${unit} CONTENT "#include \"${header}\"\n")
    vo_alone(${owner} ${unit})
  endforeach()
endfunction()
