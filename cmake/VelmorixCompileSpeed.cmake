# How the build spends less: the compiler cache shared between checkouts, a fast linker, batches of
# sources compiled as one (unity build), precompiled Qt headers shared by many targets, and less
# debug information where nobody debugs. Included before the deliverable folders;
# velmorix_finish_targets() at the end of the top-level CMakeLists.txt applies the per-target parts.

option(VELMORIX_UNITY_BUILD "Compile each target's sources in batches of VELMORIX_UNITY_BATCH" ON)
set(VELMORIX_UNITY_BATCH 8 CACHE STRING "Sources per batch of the unity build")
# clang reads a precompiled header lazily and compiles a test's source in about a third less CPU;
# g++ loads all of it (about 200 MB per kind) into every compilation and gains nothing.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(pch_default ON)
else()
  set(pch_default OFF)
endif()
option(VELMORIX_PRECOMPILED_HEADERS "Precompile the Qt and standard headers once per kind of target" ${pch_default})
option(VELMORIX_TEST_FULL_DEBUG_INFO "Full debug information in test programs (line tables only when OFF)" OFF)

# The compiler cache: paths inside the checkout are hashed relative to it (__FILE__ too) and the
# working folder is left out, so that a clone at another path hits what this one stored. clang's
# precompiled headers hold the checkout's path: they are left out of the hash of the sources that
# use them (the list of headers they hold and every compiler option still count, and Qt's version
# stands for the headers' content). Precompiled headers need the two sloppiness settings.
# Depend mode: a miss hashes the headers the compiler's dependency file lists instead of running
# the preprocessor first, which made a build with an empty cache take a fifth to a third more CPU.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(pch_files)
  foreach(kind program library)
    foreach(visibility default hidden)
      foreach(inlines "" _inlines_hidden)
        list(APPEND pch_files CMakeFiles/velmorix_pch_${kind}_${visibility}${inlines}.dir/cmake_pch.hxx.pch)
      endforeach()
    endforeach()
  endforeach()
  string(REPLACE ";" ":" pch_files "${pch_files}")
  set(launcher env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=true CCACHE_DEPEND=true
    CCACHE_SLOPPINESS=pch_defines,time_macros CCACHE_IGNOREHEADERS=${pch_files}
    CCACHE_EXTRAFILES=${Qt6Core_DIR}/Qt6CoreConfigVersion.cmake
    ${CMAKE_CURRENT_LIST_DIR}/compiler-launcher.sh ${CMAKE_SOURCE_DIR} ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
endif()
add_compile_options(-fmacro-prefix-map=${CMAKE_SOURCE_DIR}/=)

find_program(VELMORIX_MOLD mold)
if(VELMORIX_MOLD)
  add_link_options(-fuse-ld=mold)
endif()

# clang 14's ThreadSanitizer runtime fails an internal check in a program that starts a process
# (QProcess) while its threads run: in a clang build the ThreadSanitizer targets are compiled and
# linked by GCC (velmorix_finish_targets). Everything else keeps clang and its precompiled headers.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND NOT VELMORIX_SANITIZE)
  find_program(VELMORIX_GNU_CXX g++)
  find_program(VELMORIX_GNU_C gcc)
endif()

# Nothing here uses Qt Designer forms: no target needs uic's scan of its sources.
set(CMAKE_AUTOUIC OFF)

if(VELMORIX_UNITY_BUILD)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${VELMORIX_UNITY_BATCH})
endif()

# Debug information: a sanitizer report needs only file and line, so the sanitizer build keeps
# line tables; in the normal build the programs keep full information and test programs line
# tables (velmorix_finish_targets).
if(VELMORIX_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(CMAKE_CXX_FLAGS_DEBUG "-gline-tables-only")
  set(CMAKE_C_FLAGS_DEBUG "-gline-tables-only")
endif()

# Every target defined so far, in this folder and below it.
function(_velmorix_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    _velmorix_targets_below(${subdir} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The headers nearly every source of the tree includes, compiled once per kind of target (a
# precompiled header is only taken by a compilation with the same code model: program or library,
# symbol visibility). Only headers whose content does not depend on which Qt modules a target
# links belong here (QtTest's does), so that one header serves every target of a kind.
set(VELMORIX_PCH_HEADERS
  <algorithm> <atomic> <chrono> <functional> <map> <memory> <mutex> <optional> <string>
  <thread> <utility> <vector>
  <QByteArray> <QCoreApplication> <QDateTime> <QDebug> <QDir> <QElapsedTimer> <QFile>
  <QFileInfo> <QHash> <QJsonArray> <QJsonDocument> <QJsonObject> <QList> <QLocalServer>
  <QLocalSocket> <QMap> <QMutex> <QObject> <QPointer> <QProcess> <QSet> <QString>
  <QStringList> <QThread> <QTimer> <QVariant> <QApplication> <QColor> <QHBoxLayout>
  <QImage> <QLabel> <QPainter> <QPixmap> <QPushButton> <QVBoxLayout> <QWidget>
  CACHE INTERNAL "")

# What a target needs to take the shared header: the Qt modules' include folders (without their
# QT_*_LIB definitions, so that a target linking fewer modules still takes it) and QtCore's
# position-independent code, which targets that link no Qt lack.
function(_velmorix_pch_compatible target)
  foreach(module Core Gui Widgets Network)
    target_include_directories(${target} SYSTEM PRIVATE
      $<TARGET_PROPERTY:Qt6::${module},INTERFACE_INCLUDE_DIRECTORIES>)
  endforeach()
  target_compile_options(${target} PRIVATE $<TARGET_PROPERTY:Qt6::Core,INTERFACE_COMPILE_OPTIONS>)
  # the header would otherwise make a program that links no Qt need QtCore's version tag
  target_compile_definitions(${target} PRIVATE QT_NO_VERSION_TAGGING)
endfunction()

function(_velmorix_pch_donor kind visibility inlines out)
  set(donor velmorix_pch_${kind}_${visibility})
  if(inlines)
    string(APPEND donor _inlines_hidden)
  endif()
  if(NOT TARGET ${donor})
    set(source ${CMAKE_BINARY_DIR}/velmorix_pch/${donor}.cpp)
    if(kind STREQUAL "program")
      file(CONFIGURE OUTPUT ${source} CONTENT "int main() { return 0; }\n")
      add_executable(${donor} EXCLUDE_FROM_ALL ${source})
    else()
      file(CONFIGURE OUTPUT ${source} CONTENT "int velmorix_pch_anchor() { return 0; }\n")
      add_library(${donor} STATIC EXCLUDE_FROM_ALL ${source})
    endif()
    _velmorix_pch_compatible(${donor})
    target_compile_features(${donor} PRIVATE cxx_std_20)
    set_target_properties(${donor} PROPERTIES AUTOMOC OFF UNITY_BUILD OFF VISIBILITY_INLINES_HIDDEN ${inlines})
    if(NOT visibility STREQUAL "default")
      set_target_properties(${donor} PROPERTIES CXX_VISIBILITY_PRESET ${visibility})
    endif()
    target_precompile_headers(${donor} PRIVATE ${VELMORIX_PCH_HEADERS})
  endif()
  set(${out} ${donor} PARENT_SCOPE)
endfunction()

# A target that compiles sources of several folders (the application's library, whose folders each
# add their sources; the tests that compile the simulated HID back end in as a static plug-in)
# batches them by folder: sources of different folders were never written to share one translation
# unit.
function(_velmorix_unity_by_folder target)
  get_target_property(unity ${target} UNITY_BUILD)
  if(NOT unity)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  set(folders)
  set(files)
  foreach(source ${sources})
    if(NOT source MATCHES "\\.(cpp|cxx|cc)$" OR source MATCHES "_autogen/")
      continue()
    endif()
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${dir})
    get_filename_component(folder ${path} DIRECTORY)
    list(APPEND folders ${folder})
    list(APPEND files ${path})
  endforeach()
  list(REMOVE_DUPLICATES folders)
  list(LENGTH folders count)
  if(count LESS 2)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD_MODE GROUP)
  foreach(path ${files})
    get_filename_component(folder ${path} DIRECTORY)
    file(RELATIVE_PATH group ${CMAKE_SOURCE_DIR} ${folder})
    set_source_files_properties(${path} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP "${group}")
  endforeach()
endfunction()

function(_velmorix_gnu_thread_sanitizer target)
  set(swap ${CMAKE_SOURCE_DIR}/cmake/gnu-compiler.sh
    ${CMAKE_CXX_COMPILER}=${VELMORIX_GNU_CXX} ${CMAKE_C_COMPILER}=${VELMORIX_GNU_C} --)
  set_target_properties(${target} PROPERTIES
    CXX_COMPILER_LAUNCHER "${swap};${CMAKE_CXX_COMPILER_LAUNCHER}"
    C_COMPILER_LAUNCHER "${swap};${CMAKE_C_COMPILER_LAUNCHER}"
    CXX_LINKER_LAUNCHER "${swap}"
    C_LINKER_LAUNCHER "${swap}")
endfunction()

function(velmorix_finish_targets)
  _velmorix_targets_below(${CMAKE_SOURCE_DIR} targets)
  get_property(common_options DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTY COMPILE_OPTIONS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY)$")
      continue()
    endif()
    get_target_property(dir ${target} SOURCE_DIR)
    get_target_property(options ${target} COMPILE_OPTIONS)
    if(NOT options)
      set(options "")
    endif()
    if(common_options)
      list(REMOVE_ITEM options ${common_options})
    endif()
    # test programs and their helpers: line tables are enough for a failure's backtrace
    if(dir MATCHES "/tests$" AND NOT VELMORIX_TEST_FULL_DEBUG_INFO AND NOT VELMORIX_SANITIZE
       AND CMAKE_BUILD_TYPE STREQUAL "Debug")
      target_compile_options(${target} PRIVATE -g1)
    endif()
    _velmorix_unity_by_folder(${target})
    if(options MATCHES "-fsanitize=thread" AND VELMORIX_GNU_CXX AND VELMORIX_GNU_C)
      _velmorix_gnu_thread_sanitizer(${target})
    endif()
    if(NOT VELMORIX_PRECOMPILED_HEADERS)
      continue()
    endif()
    # targets with a code model of their own (ThreadSanitizer, fuzzing, other optimisation)
    if(options MATCHES "-fsanitize|-O[0-9s]")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.(cpp|cxx|cc)$")
    if(NOT sources)
      continue()
    endif()
    if(type STREQUAL "EXECUTABLE")
      set(kind program)
    else()
      set(kind library)
    endif()
    get_target_property(visibility ${target} CXX_VISIBILITY_PRESET)
    if(NOT visibility)
      set(visibility default)
    endif()
    get_target_property(inlines ${target} VISIBILITY_INLINES_HIDDEN)
    if(NOT inlines)
      set(inlines OFF)
    else()
      set(inlines ON)
    endif()
    _velmorix_pch_donor(${kind} ${visibility} ${inlines} donor)
    _velmorix_pch_compatible(${target})
    target_precompile_headers(${target} REUSE_FROM ${donor})
  endforeach()
endfunction()
