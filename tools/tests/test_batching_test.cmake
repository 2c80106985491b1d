# cmake -P tools/tests/test_batching_test.cmake (the test test_batching)
# What the test batches rely on (cmake/Modules.cmake): the suites a test
# source names, which select its tests in a batch program, and the
# file-level functions and macros it leaves to its neighbours, which start
# a new batch when a neighbour has the same, and the using-directives that
# reach the sources after it.
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/Modules.cmake)
string(RANDOM LENGTH 8 tag)
set(dir "$ENV{TMPDIR}")
if(NOT dir)
  set(dir /tmp)
endif()
set(src ${dir}/test_batching_${tag}_test.cpp)
file(WRITE ${src} [=[
#include <gtest/gtest.h>
using namespace std::chrono_literals;
using namespace vo::test;
#define LOCAL_CHECK(x) EXPECT_TRUE(x)
#define SCRATCH 1
#undef SCRATCH
namespace vo {
using test::ExpectError;
using Clock = std::chrono::steady_clock;
using namespace  literals ;
using namespace std::literals::string_literals;
namespace {
constexpr int Limit = 3;
const auto Table = MakeTable(1, 2);
struct TFixture : ::testing::Test {
    void SetUp() override {}
    int Helper(int) const;
};
int Count(const std::string& Text) {
    return static_cast<int>(Text.size());
}
static std::string Dump(const TFixture& F,
                        int Depth) {
    return {};
}
template <class T>
T Twice(T Value) {
    return Value + Value;
}
std::ostream& operator<<(std::ostream& Out, const TFixture&) { return Out; }
void PrintTo(const TFixture&, std::ostream*) {}
} // namespace
int TFixture::Helper(int) const { return 0; }
TEST(Plain, Case) {
    LOCAL_CHECK(Count("x") == 1);
}
TEST_F(TFixture, Case) {}
TEST_P(Param,
       Case) {}
TYPED_TEST(Typed, Case) {}
INSTANTIATE_TEST_SUITE_P(All, Param, ::testing::Values(1));
} // namespace vo
]=])
vo_test_source_names(${src} names)
vo_test_source_suites(${src} suites filter)
vo_test_source_directives(${src} directives)
file(REMOVE ${src})

set(failures "")
macro(expect what got wanted)
  if(NOT "${got}" STREQUAL "${wanted}")
    string(APPEND failures "\n${what}:\n  got    '${got}'\n  wanted '${wanted}'")
  endif()
endmacro()
# Member definitions (TFixture::Helper), operators and PrintTo (overloaded
# per type on purpose), constants and the macro undefined again are no
# file-level names a neighbour could bind.
expect("file-level names" "${names}" "macro LOCAL_CHECK;using ExpectError;function Count;function Dump;function Twice")
expect("suites" "${suites}" "Plain;TFixture;Param;Typed")
# Using-directives outside functions reach the later sources of a batch;
# the standard literal operators are no names a neighbour could bind.
expect("using-directives" "${directives}" "vo::test;literals")
expect("filter of the suites" "${filter}"
       "Plain.*:*/Plain.*:Plain/*:TFixture.*:*/TFixture.*:TFixture/*:Param.*:*/Param.*:Param/*:Typed.*:*/Typed.*:Typed/*")
# What starts a new batch: each case is "new batch|the source's names|its
# using-directives|the batch's using-directives" (lists with ","), after
# the batch's names below.
set(batch "Plain;function Count;macro CHECK;using W")
foreach(case
        "OFF|Other,function Other||"
        "ON|Plain||"
        "ON|function Count||"
        "ON|macro CHECK||"
        "ON|function W||"
        "OFF|using W||"
        "ON|using Count||"
        "OFF|using Count2,function Other||"
        "ON|Other|vo|vo,vo::test"
        "OFF|Other|vo::test,vo,std|vo,vo::test"
        "OFF|Other|vo|")
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 wanted)
  list(GET parts 1 names)
  list(GET parts 2 directives)
  list(GET parts 3 batch_directives)
  string(REPLACE "," ";" names "${names}")
  string(REPLACE "," ";" directives "${directives}")
  string(REPLACE "," ";" batch_directives "${batch_directives}")
  vo_test_batch_clash(clash "${names}" "${directives}" "${batch}" "${batch_directives}")
  expect("new batch for '${case}'" "${clash}" "${wanted}")
endforeach()

if(failures)
  message(FATAL_ERROR "test batching: ${failures}")
endif()
