# velmorix_add_test(<name>
#     SOURCES <files...>
#     [LIBS <targets...>]
#     [XVFB]                      run under a private X server instead of the offscreen platform
#     [WHOLE_CORE]                in the sanitizer pass, two of the test command's slots (one per
#                                 core): the test holds the device's or the audio server's
#                                 real-time windows (see _velmorix_whole_core)
#     [MAIN_PASS]                 also run in the normal build: the test measures real-time
#                                 behaviour of code as users run it
#     [THREAD_SANITIZER]          build the test with ThreadSanitizer, linking the variants of the
#                                 project libraries (velmorix_link_thread_sanitized); a reported
#                                 race fails it
#     [TSAN_SUPPRESSIONS <file>]  with THREAD_SANITIZER: reports to drop (uninstrumented Qt)
#     [TSAN_FORKS]                with THREAD_SANITIZER: the test starts programs while its threads
#                                 run (the child only calls exec; reports in the test still count)
#     [TIMEOUT <seconds>]         default 120
#     [SANITIZER_TIMEOUT <seconds>]  the limit in the sanitizer build, where it differs
#     [RESOURCE_LOCK <names...>]  for tests that share something, e.g. an endpoint of the audio server
#     [ENVIRONMENT <VAR=value...>]
#     [ASAN_OPTIONS <a=b:c=d>]    in the sanitizer build: added to the common ASAN_OPTIONS
#     [ARGS <arguments...>]
#     [LAUNCHER <command...>])    runs the test program through this command
#
# The test command runs every test in the sanitizer build. In the normal build it runs only the
# tests labelled main-pass: those that start a program users run (VELMORIX_SHIPPED_PROGRAMS among
# the dependencies of their program, decided once the test's folder is read), those built with
# ThreadSanitizer, which the sanitizer build cannot run, and those marked MAIN_PASS. The target
# velmorix_main_pass builds them.
#
# Each test runs through scripts/test-env.sh: a private HOME and XDG folders in a temporary
# folder, QT_QPA_PLATFORM=offscreen, its own time limit below CTest's, and every process it
# started is ended when it returns, crashes or is timed out. Every test gets VELMORIX_BIN_DIR
# (the build's bin folder) and VELMORIX_SOURCE_DIR (the checkout) in its environment, read through
# stand-ins/testkit/testpaths.h: no path of either is compiled in, so that a checkout at another
# path hits the compiler cache. Tests run against the simulated device: every test gets
# VELMORIX_HID_BACKEND=simulated with the build's module folder (a test's own ENVIRONMENT may
# name another back end), and its program depends on the module.
#
# velmorix_add_benchmark(<name> SOURCES <files...> [LIBS <targets...>])
#     a program run by hand; not built in the sanitizer build.
#
# velmorix_add_fuzz_target(<name>
#     SOURCES <files...>          the entry point LLVMFuzzerTestOneInput
#     PARSER <library>            the project static library holding the parser: the target links
#                                 its copy instrumented for coverage (velmorix_fuzzed)
#     [LIBS <targets...>]         anything else, as built (not the parser's library again)
#     CORPUS <folder>             seed inputs kept in the tree
#     [SECONDS <n>])              length of the run in the suite, default 20
#
# A libFuzzer target, built only in the sanitizer build (clang, ASan+UBSan). The suite runs it for
# SECONDS from the seed corpus; a crash, a leak, a sanitizer report, an input slower than
# 10 s or more than 2 GB fails the test. New inputs it finds go to build-asan/fuzz/<name>/corpus,
# a failing input to build-asan/fuzz/<name>/; run it again by hand with that file as argument.
set(VELMORIX_TEST_ENV ${CMAKE_SOURCE_DIR}/scripts/test-env.sh CACHE INTERNAL "")

# Every test requires the fixture velmorix_stand_ins: CTest starts the audio servers, the
# simulated device and the update server before the first test of a run and stops them after the
# last (scripts/stand-ins.sh), so a bare `ctest` runs the suite. Not through test-env.sh, which
# would end the servers with the setup test.
set(VELMORIX_STAND_INS_ENV ${CMAKE_BINARY_DIR}/stand-ins.env)
add_test(NAME velmorix_stand_ins_start COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/stand-ins.sh start ${CMAKE_BINARY_DIR})
add_test(NAME velmorix_stand_ins_stop COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/stand-ins.sh stop ${CMAKE_BINARY_DIR})
set_tests_properties(velmorix_stand_ins_start PROPERTIES FIXTURES_SETUP velmorix_stand_ins TIMEOUT 60)
set_tests_properties(velmorix_stand_ins_stop PROPERTIES FIXTURES_CLEANUP velmorix_stand_ins TIMEOUT 60)

# test-env.sh ends a test this many seconds before CTest's timeout would, so that its clean-up
# always runs (CTest kills with SIGKILL).
set(VELMORIX_TEST_GRACE_SECONDS 10 CACHE INTERNAL "")

# Deferred to the end of the test's folder, after its add_dependencies() calls.
function(_velmorix_main_pass_check test program thread_sanitizer main_pass)
  get_target_property(needs ${program} MANUALLY_ADDED_DEPENDENCIES)
  foreach(shipped ${VELMORIX_SHIPPED_PROGRAMS})
    if(needs AND shipped IN_LIST needs)
      set(main_pass ON)
    endif()
  endforeach()
  if(main_pass)
    set_property(TEST ${test} APPEND PROPERTY LABELS main-pass)
    _velmorix_whole_core(${test})
    if(NOT (thread_sanitizer AND VELMORIX_SANITIZE))
      set_property(GLOBAL APPEND PROPERTY VELMORIX_MAIN_PASS_PROGRAMS ${program})
    endif()
  endif()
endfunction()

# The sanitizer pass runs one test per core (scripts/test.sh). A test that starts the shipped
# programs or shows windows on a private X server takes two slots: those programs' timings
# (device answers, heartbeats, start-up limits) are what it measures, and its children compete
# with it for the cores. The fuzz targets run beside the tests on slots of their own, in the idle
# scheduling class: they only take the CPU the tests leave (velmorix_add_fuzz_target).
function(_velmorix_whole_core test)
  if(VELMORIX_SANITIZE)
    velmorix_test_slots(${test} 2)
  endif()
endfunction()

# The test runs with nothing beside it: no other test, and in the test command not the sanitizer
# build either (label "alone", scripts/test.sh). For tests that hold real-time windows at a known
# load.
function(velmorix_test_alone test)
  set_tests_properties(${test} PROPERTIES RUN_SERIAL ON)
  set_property(TEST ${test} APPEND PROPERTY LABELS alone)
endfunction()

# The test takes <count> of the test command's slots: CTest's processors, and in the sanitizer
# pass, where the test command hands CTest the slots as a resource (scripts/test.sh), the same
# number of them.
function(velmorix_test_slots test count)
  set_tests_properties(${test} PROPERTIES PROCESSORS ${count})
  if(VELMORIX_SANITIZE)
    set_tests_properties(${test} PROPERTIES RESOURCE_GROUPS "slots:${count}")
  endif()
endfunction()

function(_velmorix_register_test name timeout)
  # everything after the timeout is the command, wrapper options first
  set(command ${ARGN})
  math(EXPR limit "${timeout} - ${VELMORIX_TEST_GRACE_SECONDS}")
  add_test(NAME ${name}
           COMMAND ${VELMORIX_TEST_ENV} --time-limit ${limit} ${command}
           WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  # a clean build has no measured test times: the longest allowed start first, so that the slow
  # ones do not end the run alone
  set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout} COST ${timeout}
    FIXTURES_REQUIRED velmorix_stand_ins
    ENVIRONMENT "VELMORIX_BIN_DIR=${CMAKE_BINARY_DIR}/bin;VELMORIX_SOURCE_DIR=${CMAKE_SOURCE_DIR};VELMORIX_HID_BACKEND=simulated;VELMORIX_HID_BACKEND_PATH=${CMAKE_BINARY_DIR}/bin/hidbackends;VELMORIX_STAND_INS_ENV=${VELMORIX_STAND_INS_ENV}")
  if(VELMORIX_SANITIZE)
    set_tests_properties(${name} PROPERTIES RESOURCE_GROUPS "slots:1")
  endif()
endfunction()

# Appends to the list <out> the sanitizer build's environment of a test (with its extra
# ASAN_OPTIONS, and what a test under Xvfb needs); nothing in the normal build.
function(_velmorix_sanitizer_environment out xvfb asan_options)
  if(NOT VELMORIX_SANITIZE)
    return()
  endif()
  set(sanitizer_env ${VELMORIX_SANITIZER_ENV})
  if(asan_options)
    list(TRANSFORM sanitizer_env REPLACE "^(ASAN_OPTIONS=.*)$" "\\1:${asan_options}")
  endif()
  if(xvfb)
    list(APPEND sanitizer_env ${VELMORIX_SANITIZER_XVFB_ENV})
  endif()
  set(${out} ${${out}} ${sanitizer_env} PARENT_SCOPE)
endfunction()

function(velmorix_add_test name)
  cmake_parse_arguments(T "XVFB;WHOLE_CORE;MAIN_PASS;THREAD_SANITIZER;TSAN_FORKS;TSAN_IGNORE_UNINSTRUMENTED"
                        "TIMEOUT;SANITIZER_TIMEOUT;TSAN_SUPPRESSIONS;ASAN_OPTIONS"
                        "SOURCES;LIBS;RESOURCE_LOCK;ENVIRONMENT;ARGS;LAUNCHER" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test VelmorixAudioEngineExitAtStart ${T_LIBS})
  add_dependencies(${name} VelmorixSimulatedHidBackend)
  set(wrapper_args)
  if(T_XVFB)
    list(APPEND wrapper_args --xvfb)
  endif()
  set(environment ${T_ENVIRONMENT})
  if(T_THREAD_SANITIZER)
    velmorix_link_thread_sanitized(${name})
    target_compile_options(${name} PRIVATE -fsanitize=thread -O1 -g)
    target_link_options(${name} PRIVATE -fsanitize=thread)
    # ThreadSanitizer cannot map its shadow memory under high address randomisation
    set(T_LAUNCHER setarch x86_64 -R ${T_LAUNCHER})
    set(tsan_options "halt_on_error=1:exitcode=66")
    if(T_TSAN_SUPPRESSIONS)
      string(APPEND tsan_options ":suppressions=${T_TSAN_SUPPRESSIONS}")
    endif()
    if(T_TSAN_FORKS)
      string(APPEND tsan_options ":die_after_fork=0")
    endif()
    if(T_TSAN_IGNORE_UNINSTRUMENTED)
      # memory that Qt's own code allocates, copies and frees (e.g. a queued call's arguments,
      # ordered by the event queue's lock inside Qt) is not tracked; our code's accesses are
      string(APPEND tsan_options ":ignore_noninstrumented_modules=1")
    endif()
    list(APPEND environment "TSAN_OPTIONS=${tsan_options}")
  endif()
  _velmorix_sanitizer_environment(environment "${T_XVFB}" "${T_ASAN_OPTIONS}")
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  if(VELMORIX_SANITIZE AND T_SANITIZER_TIMEOUT)
    set(T_TIMEOUT ${T_SANITIZER_TIMEOUT})
  endif()
  _velmorix_register_test(${name} ${T_TIMEOUT} ${wrapper_args} ${T_LAUNCHER} $<TARGET_FILE:${name}> ${T_ARGS})
  if(T_XVFB OR T_WHOLE_CORE)
    _velmorix_whole_core(${name})
  endif()
  if(T_RESOURCE_LOCK)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${T_RESOURCE_LOCK}")
  endif()
  if(environment)
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT ${environment})
  endif()
  set(thread_sanitizer OFF)
  if(T_THREAD_SANITIZER)
    set(thread_sanitizer ON)
  endif()
  set(main_pass ${thread_sanitizer})
  if(T_MAIN_PASS)
    set(main_pass ON)
  endif()
  # a deferred call's arguments are read when it runs: the values go in now
  cmake_language(EVAL CODE "cmake_language(DEFER CALL _velmorix_main_pass_check ${name} ${name} ${thread_sanitizer} ${main_pass})")
  if(T_THREAD_SANITIZER AND VELMORIX_SANITIZE)
    # ThreadSanitizer does not combine with AddressSanitizer; the normal build runs these.
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
    set_tests_properties(${name} PROPERTIES DISABLED ON)
  endif()
endfunction()

# Another run of a test program built by velmorix_add_test (other arguments or environment),
# with the same wrapper and sanitizer environment.
function(velmorix_add_test_run name)
  cmake_parse_arguments(T "XVFB" "PROGRAM;TIMEOUT;ASAN_OPTIONS" "ENVIRONMENT;ARGS" ${ARGN})
  set(wrapper_args)
  set(environment ${T_ENVIRONMENT})
  if(T_XVFB)
    list(APPEND wrapper_args --xvfb)
  endif()
  _velmorix_sanitizer_environment(environment "${T_XVFB}" "${T_ASAN_OPTIONS}")
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  _velmorix_register_test(${name} ${T_TIMEOUT} ${wrapper_args} $<TARGET_FILE:${T_PROGRAM}> ${T_ARGS})
  if(T_XVFB)
    _velmorix_whole_core(${name})
  endif()
  if(environment)
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT ${environment})
  endif()
  cmake_language(EVAL CODE "cmake_language(DEFER CALL _velmorix_main_pass_check ${name} ${T_PROGRAM} OFF OFF)")
endfunction()

function(velmorix_add_benchmark name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS})
  if(VELMORIX_SANITIZE)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
endfunction()

function(velmorix_add_fuzz_target name)
  if(NOT VELMORIX_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "CORPUS;SECONDS;PARSER" "SOURCES;LIBS" ${ARGN})
  if(NOT F_CORPUS OR NOT F_PARSER)
    message(FATAL_ERROR "velmorix_add_fuzz_target(${name}): CORPUS and PARSER are required")
  endif()
  if(NOT IS_ABSOLUTE "${F_CORPUS}")
    set(F_CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/${F_CORPUS})
  endif()
  if(NOT F_SECONDS)
    set(F_SECONDS 20)
  endif()
  add_executable(${name} ${F_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  velmorix_fuzzed(${F_PARSER} parser)
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer -O1)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${parser} ${F_LIBS})
  # New inputs go to a folder of the build; the seeds in the tree are only read.
  set(work ${CMAKE_BINARY_DIR}/fuzz/${name})
  file(MAKE_DIRECTORY ${work}/corpus)
  math(EXPR timeout "${F_SECONDS} + 60")
  # In the idle scheduling class, on a slot of its own (scripts/test.sh): beside the tests, which
  # mostly wait, it gets about a core, and the tests get the CPU back the moment they want it.
  _velmorix_register_test(${name} ${timeout} chrt --idle 0 $<TARGET_FILE:${name}>
    -max_total_time=${F_SECONDS} -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
    -artifact_prefix=${work}/ ${work}/corpus ${F_CORPUS})
  set_tests_properties(${name} PROPERTIES LABELS fuzz RESOURCE_GROUPS "fuzz:1")
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT ${VELMORIX_SANITIZER_ENV})
endfunction()
