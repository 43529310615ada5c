# velmorix_add_test(<name>
#     SOURCES <files...>
#     [LIBS <targets...>]
#     [XVFB]                      run under a private X server instead of the offscreen platform
#     [TIMEOUT <seconds>]         default 120
#     [RESOURCE_LOCK <names...>]  for tests that share something, e.g. an endpoint of the audio server
#     [ENVIRONMENT <VAR=value...>]
#     [ARGS <arguments...>]
#     [LAUNCHER <command...>])    runs the test program through this command
#
# Each test runs through scripts/test-env.sh: a private HOME and XDG folders in a temporary
# folder, QT_QPA_PLATFORM=offscreen, its own process group, and every process it started is
# ended when it returns or is timed out.
set(VELMORIX_TEST_ENV ${CMAKE_SOURCE_DIR}/scripts/test-env.sh CACHE INTERNAL "")

function(velmorix_add_test name)
  cmake_parse_arguments(T "XVFB" "TIMEOUT" "SOURCES;LIBS;RESOURCE_LOCK;ENVIRONMENT;ARGS;LAUNCHER" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS})
  set(wrapper_args)
  if(T_XVFB)
    list(APPEND wrapper_args --xvfb)
  endif()
  add_test(NAME ${name}
           COMMAND ${VELMORIX_TEST_ENV} ${wrapper_args} ${T_LAUNCHER} $<TARGET_FILE:${name}> ${T_ARGS}
           WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
  if(T_RESOURCE_LOCK)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${T_RESOURCE_LOCK}")
  endif()
  if(T_ENVIRONMENT)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${T_ENVIRONMENT}")
  endif()
endfunction()
