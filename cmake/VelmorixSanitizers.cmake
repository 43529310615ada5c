# The sanitizer build: VELMORIX_SANITIZE=1 bash scripts/test.sh configures a second build folder
# (build-asan/) with clang and -DVELMORIX_SANITIZE=ON. Everything is built with AddressSanitizer and
# UndefinedBehaviorSanitizer and the whole suite runs against it; the first report ends the
# program with a failure, leaks included. Only this build has the fuzz targets (libFuzzer needs
# clang); benchmarks and ThreadSanitizer tests are left out of it.
option(VELMORIX_SANITIZE "Build everything with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

set(VELMORIX_SANITIZER_DIR ${CMAKE_CURRENT_LIST_DIR}/sanitizers CACHE INTERNAL "")
set(VELMORIX_FUZZ OFF CACHE INTERNAL "")

if(VELMORIX_SANITIZE)
  # vptr checks need the type information of every class a test reaches, also of classes a
  # shared library keeps hidden: left out
  set(flags -fsanitize=address,undefined -fno-sanitize=vptr -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${flags} -O1)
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
