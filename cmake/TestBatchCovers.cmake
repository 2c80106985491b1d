# cmake -DPROGRAM=<test program> -DFILTER=-<its tests' filters> -P TestBatchCovers.cmake
# Fails when a test of a batch test program is selected by none of the
# filters of the tests that run it (it would never run).
execute_process(COMMAND ${PROGRAM} --gtest_list_tests --gtest_filter=${FILTER}
                OUTPUT_VARIABLE listed RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${result})")
endif()
string(REGEX REPLACE "Running main\\(\\) from [^\n]*\n" "" listed "${listed}")
string(STRIP "${listed}" listed)
if(listed)
  message(FATAL_ERROR "Tests of ${PROGRAM} that no test runs (give each test source suites of its own):\n${listed}")
endif()
