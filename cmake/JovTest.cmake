# jov_add_test(NAME <name> SOURCES <files...> [LIBS <libs...>] [TIMEOUT <s>] [NO_PCH])
# One GoogleTest executable = one CTest test, run under Wine by the emulator.
# A test named in JOV_SCREEN_TESTS shows windows, reads the screen back or
# changes machine-wide state (registrations, the machine's keys, named shared
# objects): scripts/wine-run gives it a session of its own (a private copy of
# the prepared prefix, its own display and wineserver), so it runs beside the
# others with nothing to share and no lock to wait for.
set(JOV_WIN_LIBS
  strmiids quartz ole32 oleaut32 uuid user32 gdi32 gdiplus msvfw32 d3d9 opengl32
  winmm advapi32 shlwapi urlmon comctl32 comdlg32 shell32 version msdmo dmoguids setupapi)

# NO_PCH: a program whose sources must not see the Windows headers first (the
# driver's, built against the kernel's headers); every other test program's
# sources see the common headers and GoogleTest first (jov_common_headers).

# Every program links tests/support/NameEachTest.cpp, which names the test
# it is in once half its time limit has passed, and each test after that as
# it starts: a program that CTest stops at its limit says where it was. The
# limit reaches it as JOV_TEST_TIME_LIMIT, set once the folder's CMakeLists
# has given every TIMEOUT (see jov_pass_time_limit).

function(jov_add_test)
  cmake_parse_arguments(T "NO_PCH" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  if(NOT TARGET jov_name_each_test)
    # An object library: a static one would leave out a file that only
    # registers itself.
    add_library(jov_name_each_test OBJECT ${PROJECT_SOURCE_DIR}/tests/support/NameEachTest.cpp)
    target_link_libraries(jov_name_each_test PRIVATE jov_build gtest)
  endif()
  target_link_libraries(${T_NAME} PRIVATE jov_build jov_name_each_test ${T_LIBS} gtest_main gtest
    ${JOV_WIN_LIBS})
  if(NOT T_NO_PCH)
    jov_common_headers(${T_NAME} cmake/common/TestHeaders.h)
  endif()
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME} --gtest_brief=1)
  # A test gets its own folder as working directory so fixtures it makes stay apart.
  set(wd ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}.work)
  file(MAKE_DIRECTORY ${wd})
  set_tests_properties(${T_NAME} PROPERTIES WORKING_DIRECTORY ${wd})
  if(T_NAME IN_LIST JOV_SCREEN_TESTS)
    set_property(TEST ${T_NAME} APPEND PROPERTY ENVIRONMENT JOV_OWN_SESSION=1)
  endif()
  if(T_NAME IN_LIST JOV_HEAVY_TESTS)
    # Started first (jov_order_now): the longest programs do not end the run.
    set_tests_properties(${T_NAME} PROPERTIES PROCESSORS 2)
  endif()
  if(T_TIMEOUT)
    set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT})
  else()
    set_tests_properties(${T_NAME} PROPERTIES TIMEOUT 300)
  endif()
  jov_pass_time_limit(${T_NAME})
  cmake_language(EVAL CODE "cmake_language(DEFER CALL jov_order_now [[${T_NAME}]])")
endfunction()

# jov_order_now(<test>), at the end of the test's folder, where every
# property it gets is known: the programs that need two processors must
# start before any that needs one. CTest starts tests in the order of their
# COST (within each level of dependencies, the tests others wait for first)
# and fills its free slots greedily: on a two-core run, once a one-processor
# test runs beside another, both slots are never free at once until every
# one-processor test has run, and the two-processor programs then run last,
# one after another. So a test others wait for (FIXTURES_SETUP: CTest puts it
# before every other level) takes two processors, and every test that takes
# two costs more than any that takes one can (a one-processor program given
# a cost to start early, or the seconds an earlier run measured).
set(JOV_TWO_PROCESSOR_COST 100000)
function(jov_order_now test)
  get_test_property(${test} FIXTURES_SETUP setup)
  get_test_property(${test} PROCESSORS processors)
  if(setup AND (NOT processors OR processors LESS 2))
    set_tests_properties(${test} PROPERTIES PROCESSORS 2)
    set(processors 2)
  endif()
  get_test_property(${test} COST cost)
  if(processors AND NOT processors LESS 2 AND (NOT cost OR cost LESS JOV_TWO_PROCESSOR_COST))
    set_tests_properties(${test} PROPERTIES COST ${JOV_TWO_PROCESSOR_COST})
  endif()
endfunction()

# jov_pass_time_limit(<test>): at the end of the current folder's CMakeLists,
# where a TIMEOUT set after jov_add_test is known too, gives <test> its time
# limit as JOV_TEST_TIME_LIMIT.
function(jov_pass_time_limit test)
  cmake_language(EVAL CODE "cmake_language(DEFER CALL jov_set_time_limit_now [[${test}]])")
endfunction()

function(jov_set_time_limit_now test)
  get_test_property(${test} TIMEOUT limit)
  if(limit)
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT JOV_TEST_TIME_LIMIT=${limit})
  endif()
endfunction()

# jov_split_test(<test> <part> <gtest-filter>)
# Runs the tests of <test>'s program that <gtest-filter> names as a CTest test
# of their own, <test>_<part>, and <test> runs the rest: a program whose run
# comes near its time limit on a loaded machine is split where its time goes,
# with nothing left out and the same limit, session and cost for each part.
# The part works in a folder of its own (<test>_<part>.work), which holds
# what the program's fixtures need.
function(jov_split_test test part filter)
  set(name ${test}_${part})
  add_test(NAME ${name} COMMAND ${test} --gtest_brief=1 --gtest_filter=${filter})
  set(wd ${CMAKE_CURRENT_BINARY_DIR}/${name}.work)
  file(MAKE_DIRECTORY ${wd})
  set_tests_properties(${name} PROPERTIES WORKING_DIRECTORY ${wd})
  foreach(property ENVIRONMENT TIMEOUT PROCESSORS COST)
    get_test_property(${test} ${property} value)
    if(value)
      set_tests_properties(${name} PROPERTIES ${property} "${value}")
    endif()
  endforeach()
  # GoogleTest reads its filter from the environment too: the whole program
  # still runs everything when started by hand.
  set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT GTEST_FILTER=-${filter})
  jov_pass_time_limit(${name})
  cmake_language(EVAL CODE "cmake_language(DEFER CALL jov_order_now [[${name}]])")
endfunction()

# jov_add_ffprobe_check(<test> <files...>)
# ffprobe and ffmpeg (host programs, which Wine cannot start) read the files
# <test> leaves in its working directory, in a test of their own,
# <test>_ffprobe, that runs once <test> has run.
function(jov_add_ffprobe_check test)
  set(files)
  foreach(f ${ARGN})
    list(APPEND files ${CMAKE_CURRENT_BINARY_DIR}/${test}.work/${f})
  endforeach()
  set_tests_properties(${test} PROPERTIES FIXTURES_SETUP ${test}_files)
  add_test(NAME ${test}_ffprobe COMMAND sh ${PROJECT_SOURCE_DIR}/tests/support/ffprobe_check.sh ${files})
  set_tests_properties(${test}_ffprobe PROPERTIES FIXTURES_REQUIRED ${test}_files TIMEOUT 120)
endfunction()

# jov_test_built_file(<test> <name> <target>): tells <test> where <target>'s
# file is, as <name>_FROM_TEST, a path relative to the test program's own
# folder (tests/support/ModuleRegistration.h makes it whole at run time). An
# absolute path would put the checkout's place on the compile line, and a
# clone at another path would then miss the compiler cache.
function(jov_test_built_file test name target)
  target_compile_definitions(${test} PRIVATE
    ${name}_FROM_TEST="$<PATH:RELATIVE_PATH,$<TARGET_FILE:${target}>,$<TARGET_FILE_DIR:${test}>>")
  add_dependencies(${test} ${target})
endfunction()
