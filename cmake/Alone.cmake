# The check that every source and every header compiles on its own (VO_ALONE,
# the ci preset; the target `alone`). The ci build compiles each source alone,
# without batches or a precompiled header, so its sources need no check of
# their own: the build is that check, and the compiler cache keeps it. Each
# header is compiled alone in a unit of its own that only includes it, with
# its owner's flags (include folders, definitions, options): a header that
# leans on what the sources including it include first fails here. The units
# are ordinary compiles through the compiler cache (an object file that
# nothing links, a few hundred bytes where the header holds only
# declarations), so an unchanged header costs a cache look-up in the next
# run. About 80 units, 2 to 6 s of processor time each when not cached.
#
# With batches (VO_UNITY, VO_TEST_UNITY) or the precompiled test headers
# (VO_TEST_PCH), which let a source lean on the includes of the sources
# before it or on the precompiled header, each source compiled that way is
# compiled once more alone here too (a build configured by hand; no preset
# turns them on with VO_ALONE).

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
    set_target_properties(${check} PROPERTIES UNITY_BUILD OFF DISABLE_PRECOMPILE_HEADERS ON AUTOMOC OFF)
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
