# The sanitizer build: VELMORIX_SANITIZE=1 bash scripts/test.sh configures a second build folder
# (build-asan/) with clang and -DVELMORIX_SANITIZE=ON. Everything is built with AddressSanitizer and
# UndefinedBehaviorSanitizer and the whole suite runs against it; the first report ends the
# program with a failure, leaks included. Only this build has the fuzz targets (libFuzzer needs
# clang); benchmarks and ThreadSanitizer tests are left out of it.
option(VELMORIX_SANITIZE "Build everything with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
set(VELMORIX_MAIN_BUILD_DIR "" CACHE PATH "The normal build's folder: tests of the sanitizer build that run one of its programs")

set(VELMORIX_SANITIZER_DIR ${CMAKE_CURRENT_LIST_DIR}/sanitizers CACHE INTERNAL "")
set(VELMORIX_FUZZ OFF CACHE INTERNAL "")

if(VELMORIX_SANITIZE)
  # vptr checks need the type information of every class a test reaches, also of classes a
  # shared library keeps hidden: left out
  set(flags -fsanitize=address,undefined -fno-sanitize=vptr -fno-sanitize-recover=all -fno-omit-frame-pointer)
  # Unoptimised: it compiles in about half the time of -O1, and the tests spend their time waiting
  # and in Qt, which is not instrumented. The fuzz targets, which compute, keep -O1.
  add_compile_options(${flags})
  add_link_options(${flags})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(VELMORIX_FUZZ ON CACHE INTERNAL "")
  else()
    message(WARNING "fuzz targets need clang; ${CMAKE_CXX_COMPILER_ID} builds none")
  endif()
endif()

# Environment of every test in the sanitizer build (processes the tests start inherit it).
set(VELMORIX_SANITIZER_ENV
  "ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=0:exitcode=86:detect_stack_use_after_return=1:check_initialization_order=1"
  "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:exitcode=87:suppressions=${VELMORIX_SANITIZER_DIR}/ubsan.supp"
  "LSAN_OPTIONS=suppressions=${VELMORIX_SANITIZER_DIR}/lsan.supp:print_suppressions=0"
  CACHE INTERNAL "")

# ASAN_OPTIONS of a test whose program shows images in QML: Qt Quick keeps them past its end,
# and the suppressions of those allocations need their full stacks (slower: only these tests).
set(VELMORIX_ASAN_QML_IMAGES "fast_unwind_on_malloc=0:malloc_context_size=12" CACHE INTERNAL "")

# Environment of a test under Xvfb: Mesa's software driver stays loaded to the end, so that
# what it keeps is not reported as leaked once its library is unloaded (its stacks unreadable).
set(VELMORIX_SANITIZER_XVFB_ENV "" CACHE INTERNAL "")
if(VELMORIX_SANITIZE)
  find_file(VELMORIX_MESA_SWRAST swrast_dri.so PATHS /usr/lib/x86_64-linux-gnu/dri /usr/lib/dri NO_DEFAULT_PATH)
  if(VELMORIX_MESA_SWRAST)
    set(VELMORIX_SANITIZER_XVFB_ENV "LD_PRELOAD=${VELMORIX_MESA_SWRAST}" CACHE INTERNAL "")
  endif()
endif()
