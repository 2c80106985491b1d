# vo_unity(<library>)
# With VO_UNITY (the ci and fuzz presets) a folder library is compiled in
# batches of VO_UNITY_BATCH sources, each batch one translation unit: about
# half of a library source's compile time is the parsing of the headers it
# shares with its neighbours, which a batch parses once. A source that
# cannot share a unit with others (a file-local name or macro that clashes
# with a neighbour's) is named in VO_UNITY_SKIP (paths below the source
# folder) and compiled alone. VO_UNITY_BATCH 0 (the fuzz preset) makes the
# whole folder one unit, about a third less again: right for a build made
# once per test run and never edited in; the ci preset keeps batches of
# eight, so that a rebuild after an edit stays short.
function(vo_unity target)
  if(NOT VO_UNITY)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH
                                             UNITY_BUILD_BATCH_SIZE ${VO_UNITY_BATCH})
  # g++ warns about a class that holds a type of an anonymous namespace
  # unless the class is defined in the main file; in a batch every source is
  # an included file, so the warning (meant for headers) would fire for
  # file-local types of every source.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
  foreach(src ${VO_UNITY_SKIP})
    set_source_files_properties(${CMAKE_SOURCE_DIR}/${src} TARGET_DIRECTORY ${target}
                                PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
  # Each batched source alone too (VO_ALONE, cmake/Alone.cmake).
  vo_alone_library(${target})
endfunction()

# vo_module(<folder> DEPS <folders...>)
# Builds <folder>/*.cpp into the library <folder>, and <folder>/gui/*.cpp
# (Qt forms) into <folder>_gui. Sources are globbed so that adding a unit needs
# no build-file edit. The libraries are static, or shared with VO_SHARED_LIBS
# (the ci preset: a few hundred test programs then link in a fraction of the
# time and disk that copying the sanitized libraries into each one takes).
# VO_LIB_OPTIONS come after the build type's flags (ci: -Og, a quarter less
# compile time than -O1 under the sanitizers).
function(vo_module name)
  cmake_parse_arguments(M "" "" "DEPS" ${ARGN})
  # (For the test "layering", cmake/CheckLayers.cmake.)
  string(REPLACE ";" "," listed "${M_DEPS}")
  set_property(GLOBAL APPEND_STRING PROPERTY VO_LAYERS "|${name}:${listed}")
  set(kind STATIC)
  if(VO_SHARED_LIBS)
    set(kind SHARED)
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${name}/*.cpp)
  if(srcs)
    add_library(${name} ${kind} ${srcs})
    target_compile_options(${name} PRIVATE ${VO_LIB_OPTIONS})
    vo_unity(${name})
  else()
    add_library(${name} INTERFACE)
  endif()
  get_target_property(type ${name} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${M_DEPS} Threads::Threads)
  else()
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${M_DEPS} Threads::Threads)
  endif()

  if(VO_GUI)
    file(GLOB gui_srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${name}/gui/*.cpp)
    if(gui_srcs)
      set(gui_deps "")
      foreach(d ${M_DEPS})
        if(TARGET ${d}_gui)
          list(APPEND gui_deps ${d}_gui)
        endif()
      endforeach()
      add_library(${name}_gui ${kind} ${gui_srcs})
      target_compile_options(${name}_gui PRIVATE ${VO_LIB_OPTIONS})
      vo_unity(${name}_gui)
      set_target_properties(${name}_gui PROPERTIES AUTOMOC ON)
      target_link_libraries(${name}_gui PUBLIC ${name} ${gui_deps} Qt6::Widgets Qt6::PrintSupport)
    endif()
  endif()
endfunction()

# vo_test_program(<target>)
# Test-side code (test programs, benchmarks, seed-corpus replays, shared test
# fixtures) is compiled with VO_TEST_OPTIONS after the build type's flags: the
# ci preset builds it at -O0, a quarter less compile time than -Og and half
# that of -O1, while the libraries under test stay optimised, and without
# the undefined-behaviour checks (-fno-sanitize=undefined), a fifth of a test
# source's compile time: the code under test is the libraries', which keep
# them; test code keeps the address sanitizer.
function(vo_test_program target)
  if(VO_TEST_OPTIONS)
    target_compile_options(${target} PRIVATE ${VO_TEST_OPTIONS})
  endif()
endfunction()

# vo_bench_program(<target>)
# A benchmark is test-side code too; VO_BENCH_OPTIONS come after the test
# options. Benchmarks are run from the release preset only; the ci preset
# compiles them uninstrumented at -O0 (-fno-sanitize=all; the link still
# takes the sanitizer runtime the libraries need), with a precompiled
# GoogleTest and Google Benchmark header (vo_bench_pch): `tools/dev.sh test`
# builds them after the tests (the target `bench`), so that a change that
# breaks one fails the run, for a fraction of their optimised cost.
function(vo_bench_program target)
  vo_test_program(${target})
  if(VO_BENCH_OPTIONS)
    target_compile_options(${target} PRIVATE ${VO_BENCH_OPTIONS})
  endif()
endfunction()

# vo_test_pch(<target> <pch target>)
# GoogleTest's header (and, for the forms' tests, Qt's) costs about a third of
# a test source's compile time; every test program reuses one precompiled
# copy of it. The header is compiled once, by <pch target>, with the flags of
# the test programs (VO_TEST_PCH=OFF turns this off).
function(vo_test_pch target pch)
  if(VO_TEST_PCH)
    if(NOT TARGET ${pch})
      # An object library with an empty source: the precompiled header is
      # built with it, under the same options as the programs that reuse it
      # (vo_bench_pch: the benchmarks').
      file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${pch}.cpp "// Precompiled test headers only.\n")
      add_library(${pch} OBJECT EXCLUDE_FROM_ALL ${CMAKE_CURRENT_BINARY_DIR}/${pch}.cpp)
      set(headers <gtest/gtest.h> <functional> <map> <memory> <set> <string> <string_view> <vector>)
      if(pch MATCHES "^vo_bench")
        vo_bench_program(${pch})
        target_link_libraries(${pch} PRIVATE benchmark::benchmark)
        list(APPEND headers <benchmark/benchmark.h>)
      else()
        vo_test_program(${pch})
      endif()
      if(pch MATCHES "_gui_")
        target_link_libraries(${pch} PRIVATE Qt6::Test Qt6::Widgets Qt6::PrintSupport GTest::gtest)
        list(APPEND headers <QApplication> <QTest> <QWidget>)
      else()
        target_link_libraries(${pch} PRIVATE GTest::gtest)
      endif()
      target_precompile_headers(${pch} PRIVATE ${headers})
    endif()
    target_precompile_headers(${target} REUSE_FROM ${pch})
  endif()
endfunction()

# The suites of one test source (TEST, TEST_F, TEST_P, TYPED_TEST...) and the
# GoogleTest filter that selects its tests: each suite plain, instantiated
# (Prefix/Suite.Name/0) and typed (Suite/0.Name). Both empty when the source
# names no suite the way these macros do.
function(vo_test_source_suites src suites_var filter_var)
  file(READ ${src} text)
  string(REGEX MATCHALL "(^|[^A-Za-z0-9_])(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\\([ \t\r\n]*[A-Za-z_][A-Za-z0-9_]*"
         found "${text}")
  set(suites "")
  foreach(m ${found})
    string(REGEX REPLACE ".*\\([ \t\r\n]*" "" suite "${m}")
    list(APPEND suites ${suite})
  endforeach()
  list(REMOVE_DUPLICATES suites)
  set(filter "")
  foreach(suite ${suites})
    list(APPEND filter "${suite}.*" "*/${suite}.*" "${suite}/*")
  endforeach()
  string(REPLACE ";" ":" filter "${filter}")
  set(${suites_var} "${suites}" PARENT_SCOPE)
  set(${filter_var} "${filter}" PARENT_SCOPE)
endfunction()

# The names a test source defines outside any class or function that a
# neighbour in a batch could see: functions (a neighbour's overload of the
# same name could silently bind its calls; a second definition of a type or
# constant is already an error), macros it leaves defined, and names it
# brings in by a using-declaration ("using test::W;": they clash with a
# function of that name only, being the same entity wherever
# declared). clang-format
# starts exactly these declarations at column 0 (namespaces are not
# indented). operator... and PrintTo are meant to be overloaded per type.
function(vo_test_source_names src var)
  file(STRINGS ${src} lines REGEX "^[A-Za-z_#]")
  set(names "")
  set(undefined "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^#[ \t]*define[ \t]+([A-Za-z_][A-Za-z0-9_]*)")
      list(APPEND names "macro ${CMAKE_MATCH_1}")
    elseif(line MATCHES "^#[ \t]*undef[ \t]+([A-Za-z_][A-Za-z0-9_]*)")
      list(APPEND undefined "macro ${CMAKE_MATCH_1}")
    elseif(line MATCHES "^using[ \t]+[A-Za-z0-9_:]*::([A-Za-z_][A-Za-z0-9_]*)[ \t]*;")
      list(APPEND names "using ${CMAKE_MATCH_1}")
    elseif(line MATCHES "^[A-Za-z_]" AND NOT line MATCHES
           "^(TEST|TYPED_TEST|INSTANTIATE_|REGISTER_|MATCHER|ACTION|GTEST_|Q_|namespace|using|class|struct|enum|union|template|typedef|static_assert|extern|return)([^A-Za-z0-9_]|$)"
           AND line MATCHES "^[^=(\"]*[^A-Za-z0-9_:~]([A-Za-z_][A-Za-z0-9_]*)[ \t]*\\(")
      set(name ${CMAKE_MATCH_1})
      if(NOT name MATCHES "^(operator.*|PrintTo|main)$")
        list(APPEND names "function ${name}")
      endif()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES names)
  if(undefined)
    list(REMOVE_ITEM names ${undefined})
  endif()
  set(${var} "${names}" PARENT_SCOPE)
endfunction()

# The using-directives of a test source outside any function ("using
# namespace vo;", at file level or in a namespace block: clang-format starts
# both at column 0). Each stays in force to the end of the unit, so in a
# batch it reaches every later source, whose unqualified names could then
# bind differently than alone. The standard literals (std::chrono_literals,
# std::literals...) are left out: they add only literal operators, whose
# names no other namespace may define.
function(vo_test_source_directives src var)
  file(STRINGS ${src} lines REGEX "^using[ \t]+namespace[ \t]")
  set(directives "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^using[ \t]+namespace[ \t]+([A-Za-z0-9_:]+)[ \t]*;")
      set(nominated ${CMAKE_MATCH_1})
      if(NOT nominated MATCHES "^(::)?std::(literals|[a-z_]+_literals)(::|$)")
        list(APPEND directives ${nominated})
      endif()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES directives)
  set(${var} "${directives}" PARENT_SCOPE)
endfunction()

# Whether a source whose suites and file-level names are <names> and
# whose using-directives are <directives> starts a new batch after the
# sources so far (<batch names>, <batch directives>): it shares a suite,
# a function or a macro with them, has a function that they bring in by
# a using-declaration or the other way round, or lacks a using-directive
# of theirs, which would reach it only in the batch.
function(vo_test_batch_clash var names directives batch_names batch_directives)
  set(clash OFF)
  foreach(item IN LISTS names)
    set(rivals "${item}")
    if(item MATCHES "^using (.*)$")
      set(rivals "function ${CMAKE_MATCH_1}")
    elseif(item MATCHES "^function (.*)$")
      list(APPEND rivals "using ${CMAKE_MATCH_1}")
    endif()
    foreach(rival IN LISTS rivals)
      if(rival IN_LIST batch_names)
        set(clash ON)
      endif()
    endforeach()
  endforeach()
  foreach(item IN LISTS batch_directives)
    if(NOT item IN_LIST directives)
      set(clash ON)
    endif()
  endforeach()
  set(${var} ${clash} PARENT_SCOPE)
endfunction()

# One test program <exe> of the given sources (one, or a batch compiled as
# one unit), for the tests of a folder (GUI: of its gui/ forms): the
# folder's libraries and dependencies (vo_tests) and the definitions of
# every test program (VO_TEST_DEFINITIONS).
function(vo_test_executable exe gui folder libs depends)
  add_executable(${exe} ${ARGN})
  vo_test_program(${exe})
  vo_test_settings(${exe} "${depends}")
  if(gui)
    vo_test_pch(${exe} vo_test_gui_pch)
    set_target_properties(${exe} PROPERTIES AUTOMOC ON)
    # The target's moc collection is empty for most tests (their moc
    # output is included by the test source): with the precompiled header
    # forced in, loading its 200 MB cost 6 to 10 s of processor time per
    # test for nothing.
    set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${exe}_autogen/mocs_compilation.cpp
                                PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    target_link_libraries(${exe} PRIVATE ${folder}_gui ${libs} vo_testsupport Qt6::Test GTest::gtest
                                         GTest::gtest_main)
  else()
    vo_test_pch(${exe} vo_test_pch)
    target_link_libraries(${exe} PRIVATE ${libs} vo_testsupport GTest::gtest GTest::gtest_main)
  endif()
endfunction()

# What every test program and benchmark gets: VO_TEST_DEFINITIONS (paths
# of the build and the source tree; the same for all) and the folder's
# DEPENDS (targets built before it: archives, helper programs).
function(vo_test_settings exe depends)
  target_compile_definitions(${exe} PRIVATE ${VO_TEST_DEFINITIONS})
  foreach(d ${depends})
    if(NOT TARGET ${d})
      message(FATAL_ERROR "vo_tests(... DEPENDS ${d}): no such target (yet)")
    endif()
    add_dependencies(${exe} ${d})
  endforeach()
endfunction()

# One test of a GoogleTest program (COMMAND: the program and its arguments),
# with the limit every test gets, far above what it takes, for a hang. A
# test that VO_TEST_SHARDS names (<test>=<count>) runs as that many ctest
# tests <test>_<i>of<count>, each a share of its cases by GoogleTest's own
# sharding: a program of many cases that each wait on a simulated drive
# would otherwise come near the limit on a saturated machine, where the
# shares stay far below it and run side by side.
function(vo_add_gtest test labels environment)
  set(shards 1)
  foreach(entry ${VO_TEST_SHARDS})
    if(entry MATCHES "^${test}=([0-9]+)$")
      set(shards ${CMAKE_MATCH_1})
    endif()
  endforeach()
  if(shards LESS_EQUAL 1)
    add_test(NAME ${test} COMMAND ${ARGN})
    set_tests_properties(${test} PROPERTIES TIMEOUT 300 LABELS "${labels}" ENVIRONMENT "${environment}")
    return()
  endif()
  math(EXPR last "${shards} - 1")
  foreach(index RANGE ${last})
    math(EXPR n "${index} + 1")
    set(env ${environment})
    list(APPEND env GTEST_TOTAL_SHARDS=${shards} GTEST_SHARD_INDEX=${index})
    add_test(NAME ${test}_${n}of${shards} COMMAND ${ARGN})
    # A share holds tests that step a drive through tens of seconds of its
    # clock beside real-time polls, or tables of hundreds of thousands of
    # simulated runs: on a starved machine (six busy workers a core) that
    # takes a quarter of an hour, so the limit only catches a hang. Shares
    # are among the longest tests: a cost starts them early where ctest has
    # no measured costs yet (a fresh build folder, as in CI), not last.
    set_tests_properties(${test}_${n}of${shards} PROPERTIES TIMEOUT 1800 LABELS "${labels}" ENVIRONMENT "${env}"
                                                            COST 50)
  endforeach()
endfunction()

# The test programs of one folder's test sources (GUI: of its gui/ tests):
# each source <name>_test.cpp is the test <folder>[_gui]_<name>_test. Its
# program has the same name, or with VO_TEST_UNITY the sources are compiled
# in batches, each batch one unit and one program
# <folder>[_gui]_batch_<its first source's name>: a test source costs about
# as much again in headers and templates its neighbours instantiate too,
# and a batch does that once. Each test still runs in a process of its own
# and only its own suites (--gtest_filter on its command line, which no
# environment can widen); <batch>_covers checks that the filters leave no
# test of the program out.
# A batch ends after a source whose name's hash says so once it holds
# VO_TEST_UNITY_BATCH - 2 sources (about one in three), and at
# VO_TEST_UNITY_BATCH + 2: a source added changes its own batch only
# (or splits it), and the others keep their sources and names. A source
# also starts a new batch when it shares a suite or a file-level name
# (vo_test_source_names) with the batch so far, or lacks a using-directive
# that an earlier source of it has (vo_test_source_directives); one that names no suite,
# that VO_TEST_UNITY_SKIP names or that adds a global test environment
# gets a program of its own.
function(vo_test_sources folder gui libs depends)
  set(prefix ${folder}_)
  set(labels ${folder})
  set(environment "")
  if(gui)
    set(prefix ${folder}_gui_)
    list(APPEND labels gui)
    set(environment "QT_QPA_PLATFORM=offscreen")
  endif()
  math(EXPR batch_min "${VO_TEST_UNITY_BATCH} - 2")
  math(EXPR batch_max "${VO_TEST_UNITY_BATCH} + 2")

  # A test with a program of its own (compiled with the precompiled
  # header: checked without it too, VO_ALONE).
  macro(vo_test_alone test src)
    vo_test_executable(${test} "${gui}" ${folder} "${libs}" "${depends}" ${src})
    vo_add_gtest(${test} "${labels}" "${environment}" ${test})
    if(VO_TEST_PCH)
      vo_alone(${test} ${src})
    endif()
  endmacro()

  # The batch gathered so far becomes its program (a batch of one: a
  # program of its own) and the next one starts empty.
  macro(vo_test_batch_end)
    list(LENGTH batch size)
    if(size EQUAL 1)
      vo_test_alone(${batch_names} ${batch})
    elseif(size GREATER 1)
      list(GET batch 0 first)
      get_filename_component(first ${first} NAME_WE)
      string(REGEX REPLACE "_test$" "" first ${first})
      set(exe ${prefix}batch_${first})
      vo_test_executable(${exe} "${gui}" ${folder} "${libs}" "${depends}" ${batch})
      # One unit: a fixture in one source's anonymous namespace is the base
      # of its tests' classes, which GCC warns about outside a main file.
      target_compile_options(${exe} PRIVATE -Wno-subobject-linkage)
      set_target_properties(${exe} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH UNITY_BUILD_BATCH_SIZE 0)
      # Each source alone too (VO_ALONE, cmake/Alone.cmake).
      vo_alone(${exe} ${batch})
      set(all_filters "")
      foreach(test filter IN ZIP_LISTS batch_names batch_filters)
        string(REPLACE "|" ":" filter "${filter}")
        vo_add_gtest(${test} "${labels}" "${environment}" ${exe} --gtest_filter=${filter})
        list(APPEND all_filters ${filter})
      endforeach()
      string(REPLACE ";" ":" all_filters "${all_filters}")
      add_test(NAME ${exe}_covers
               COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${exe}> "-DFILTER=-${all_filters}"
                       -P ${PROJECT_SOURCE_DIR}/cmake/TestBatchCovers.cmake)
      set_tests_properties(${exe}_covers PROPERTIES TIMEOUT 60 LABELS "${labels}" ENVIRONMENT "${environment}")
    endif()
    set(batch "")
    set(batch_names "")
    set(batch_suites "")
    set(batch_filters "")
    set(batch_locals "")
    set(batch_directives "")
  endmacro()

  vo_test_batch_end()
  foreach(src ${ARGN})
    get_filename_component(base ${src} NAME_WE)
    set(name ${prefix}${base})
    set(suites "")
    # A global test environment would be set up in every process of a batch.
    file(STRINGS ${src} environment_setup REGEX "AddGlobalTestEnvironment")
    if(VO_TEST_UNITY AND NOT name IN_LIST VO_TEST_UNITY_SKIP AND NOT environment_setup)
      vo_test_source_suites(${src} suites filter)
    endif()
    if(NOT suites)
      vo_test_alone(${name} ${src})
      continue()
    endif()
    vo_test_source_names(${src} locals)
    vo_test_source_directives(${src} directives)
    vo_test_batch_clash(clash "${suites};${locals}" "${directives}" "${batch_suites};${batch_locals}"
                        "${batch_directives}")
    if(clash)
      vo_test_batch_end()
    endif()
    list(APPEND batch ${src})
    list(APPEND batch_names ${name})
    list(APPEND batch_suites ${suites})
    list(APPEND batch_locals ${locals})
    list(APPEND batch_directives ${directives})
    # A filter holds ':' (no list separator): kept with '|' in the list.
    string(REPLACE ":" "|" filter "${filter}")
    list(APPEND batch_filters "${filter}")
    list(LENGTH batch size)
    string(MD5 hash ${base})
    string(SUBSTRING ${hash} 0 1 hash)
    if(size GREATER_EQUAL batch_max OR (size GREATER_EQUAL batch_min AND hash MATCHES "^[0-3]$"))
      vo_test_batch_end()
    endif()
  endforeach()
  vo_test_batch_end()
endfunction()

# vo_tests(<folder> LIBS <libs...> GUI_LIBS <libs...> DEPENDS <targets...>)
# Each tests/<folder>/*_test.cpp is the test <folder>_<name>;
# tests/<folder>/gui/*_test.cpp link the folder's Qt library and run offscreen.
# tests/<folder>/*_bench.cpp (and gui/*_bench.cpp) join the `bench` target,
# and only it: `all` (the test run's build) leaves them out. Every test
# program and benchmark of the folder links LIBS (GUI_LIBS besides for its
# gui/ ones) and is built after the DEPENDS targets: settings are given to
# a whole folder, since a batch program holds several of its tests.
function(vo_tests folder)
  cmake_parse_arguments(T "" "" "LIBS;GUI_LIBS;DEPENDS" ${ARGN})
  set(own "")
  if(TARGET ${folder})
    set(own ${folder})
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*_test.cpp)
  vo_test_sources(${folder} OFF "${own};${T_LIBS}" "${T_DEPENDS}" ${tests})
  if(VO_GUI AND TARGET ${folder}_gui)
    file(GLOB gui_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/gui/*_test.cpp)
    vo_test_sources(${folder} ON "${T_LIBS};${T_GUI_LIBS}" "${T_DEPENDS}" ${gui_tests})
  endif()

  if(VO_BENCH)
    file(GLOB benches CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*_bench.cpp)
    set(gui_benches "")
    if(VO_GUI AND TARGET ${folder}_gui)
      file(GLOB gui_benches CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/gui/*_bench.cpp)
    endif()
    foreach(src ${benches} ${gui_benches})
      get_filename_component(base ${src} NAME_WE)
      if(src IN_LIST gui_benches)
        set(exe bench_${folder}_gui_${base})
        add_executable(${exe} EXCLUDE_FROM_ALL ${src})
        set_target_properties(${exe} PROPERTIES AUTOMOC ON)
        target_link_libraries(${exe} PRIVATE ${folder}_gui ${T_LIBS} ${T_GUI_LIBS} Qt6::Test)
      else()
        set(exe bench_${folder}_${base})
        add_executable(${exe} EXCLUDE_FROM_ALL ${src})
        target_link_libraries(${exe} PRIVATE ${own} ${T_LIBS})
      endif()
      vo_bench_program(${exe})
      vo_test_settings(${exe} "${T_DEPENDS}")
      if(src IN_LIST gui_benches)
        vo_test_pch(${exe} vo_bench_gui_pch)
        set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${exe}_autogen/mocs_compilation.cpp
                                    PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
      else()
        vo_test_pch(${exe} vo_bench_pch)
      endif()
      # GoogleTest too: many drive the tests' fixtures.
      target_link_libraries(${exe} PRIVATE vo_testsupport benchmark::benchmark GTest::gtest)
      add_dependencies(bench ${exe})
      if(VO_TEST_PCH)
        vo_alone(${exe} ${src})
      endif()
    endforeach()
  endif()
endfunction()
