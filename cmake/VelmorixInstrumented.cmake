# Libraries built for a kind of test: the ThreadSanitizer variants of the project's libraries, and
# coverage-instrumented copies of the libraries that fuzz targets feed. Tests link the libraries;
# no test lists another folder's sources.

# velmorix_thread_sanitized(<library> <out>)
#     sets <out> to the ThreadSanitizer variant of <library>: for a project static library
#     <library>_tsan, built from the library's own sources, include folders, definitions and
#     options with -fsanitize=thread, and linking the variants of the project libraries it links
#     (a static one's variant, an interface one's variant naming the variants); shared and object
#     libraries stay as built (a second copy of a shared library's state would split it), as do
#     the libraries of the system and Qt. Anything else is <library> itself. A shared library whose
#     own code a test instruments is asked for by its variant's name (<library>_tsan).
function(velmorix_thread_sanitized library out)
  set(${out} ${library} PARENT_SCOPE)
  if(NOT TARGET ${library})
    if(library MATCHES "^(.+)_tsan$")
      if(TARGET ${CMAKE_MATCH_1})
        _velmorix_tsan_variant(${CMAKE_MATCH_1} variant)
        set(${out} ${variant} PARENT_SCOPE)
      endif()
    endif()
    return()
  endif()
  get_target_property(imported ${library} IMPORTED)
  get_target_property(type ${library} TYPE)
  get_target_property(is_variant ${library} VELMORIX_TSAN_VARIANT)
  if(imported OR is_variant OR NOT type MATCHES "^(STATIC|INTERFACE)_LIBRARY$")
    return()
  endif()
  _velmorix_tsan_variant(${library} variant)
  set(${out} ${variant} PARENT_SCOPE)
endfunction()

# velmorix_link_thread_sanitized(<target>)
#     <target> links the variants of the project libraries it links, those it is given later
#     included. A library defined after <target>'s folder is read (or linked by such a library) gets
#     its variant at the end of the configuration, when every library is known.
function(velmorix_link_thread_sanitized target)
  _velmorix_tsan_relink(${target})
  set_property(GLOBAL APPEND PROPERTY VELMORIX_TSAN_LINKERS ${target})
  get_property(scheduled GLOBAL PROPERTY VELMORIX_TSAN_SCHEDULED)
  if(NOT scheduled)
    set_property(GLOBAL PROPERTY VELMORIX_TSAN_SCHEDULED ON)
    cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _velmorix_tsan_relink_all)
  endif()
endfunction()

function(_velmorix_tsan_relink target)
  foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    get_target_property(links ${target} ${property})
    if(links)
      _velmorix_tsan_link_items(mapped ${links})
      set_property(TARGET ${target} PROPERTY ${property} "${mapped}")
    endif()
  endforeach()
endfunction()

# Until no new variant appears: every program and variant linked again.
function(_velmorix_tsan_relink_all)
  set(done 0)
  get_property(targets GLOBAL PROPERTY VELMORIX_TSAN_LINKERS)
  list(LENGTH targets count)
  while(done LESS count)
    list(GET targets ${done} target)
    _velmorix_tsan_relink(${target})
    math(EXPR done "${done} + 1")
    get_property(targets GLOBAL PROPERTY VELMORIX_TSAN_LINKERS)
    list(LENGTH targets count)
  endwhile()
endfunction()

# The items of a link list with project libraries replaced by their variants (inside $<LINK_ONLY:>
# too); other generator expressions, e.g. a resource's $<TARGET_OBJECTS:>, stay as they are.
function(_velmorix_tsan_link_items out)
  set(mapped)
  foreach(item ${ARGN})
    if(item MATCHES "^\\$<LINK_ONLY:([^$<>]+)>$")
      velmorix_thread_sanitized(${CMAKE_MATCH_1} variant)
      list(APPEND mapped "$<LINK_ONLY:${variant}>")
    elseif(item MATCHES "^[$:]")
      list(APPEND mapped "${item}")
    else()
      velmorix_thread_sanitized(${item} variant)
      list(APPEND mapped ${variant})
    endif()
  endforeach()
  set(${out} "${mapped}" PARENT_SCOPE)
endfunction()

function(_velmorix_tsan_variant library out)
  _velmorix_library_copy(${library} _tsan ON "-fsanitize=thread;-O1;-g" ${out})
  set(${out} ${${out}} PARENT_SCOPE)
endfunction()

# <library><suffix>: a copy of the project library <library> built from its own sources, include
# folders, definitions and options, with <options> added. With map_links the copy links the
# ThreadSanitizer variants of what the library links; otherwise what the library links, as built.
function(_velmorix_library_copy library suffix map_links options out)
  set(variant ${library}${suffix})
  set(${out} ${variant} PARENT_SCOPE)
  if(TARGET ${variant})
    return()
  endif()
  get_target_property(type ${library} TYPE)
  set(interface_properties INTERFACE_INCLUDE_DIRECTORIES INTERFACE_SYSTEM_INCLUDE_DIRECTORIES
    INTERFACE_COMPILE_DEFINITIONS INTERFACE_COMPILE_OPTIONS INTERFACE_COMPILE_FEATURES
    INTERFACE_LINK_OPTIONS INTERFACE_LINK_DIRECTORIES INTERFACE_SOURCES)
  if(type STREQUAL "INTERFACE_LIBRARY")
    add_library(${variant} INTERFACE)
  else()
    get_target_property(dir ${library} SOURCE_DIR)
    get_target_property(sources ${library} SOURCES)
    set(files)
    foreach(source ${sources})
      if(source MATCHES "^\\$<")
        message(FATAL_ERROR "copy of ${library}: source ${source} not handled")
      endif()
      get_filename_component(path ${source} ABSOLUTE BASE_DIR ${dir})
      list(APPEND files ${path})
    endforeach()
    add_library(${variant} STATIC EXCLUDE_FROM_ALL ${files})
    _velmorix_copy_properties(${library} ${variant} INCLUDE_DIRECTORIES COMPILE_DEFINITIONS
      COMPILE_OPTIONS COMPILE_FEATURES AUTOMOC AUTOMOC_MOC_OPTIONS CXX_VISIBILITY_PRESET
      VISIBILITY_INLINES_HIDDEN POSITION_INDEPENDENT_CODE)
    target_compile_options(${variant} PRIVATE ${options})
    _velmorix_copy_links(${library} ${variant} LINK_LIBRARIES ${map_links})
  endif()
  if(map_links)
    set_property(TARGET ${variant} PROPERTY VELMORIX_TSAN_VARIANT ON)
    set_property(GLOBAL APPEND PROPERTY VELMORIX_TSAN_LINKERS ${variant})
  endif()
  _velmorix_copy_properties(${library} ${variant} ${interface_properties})
  _velmorix_copy_links(${library} ${variant} INTERFACE_LINK_LIBRARIES ${map_links})
  # a shared library's own dependencies, which its static copy passes on to the program
  if(type MATCHES "^(SHARED|MODULE)_LIBRARY$")
    get_target_property(links ${variant} LINK_LIBRARIES)
    foreach(item ${links})
      if(NOT item MATCHES "^[$:]")
        set_property(TARGET ${variant} APPEND PROPERTY INTERFACE_LINK_LIBRARIES "$<LINK_ONLY:${item}>")
      endif()
    endforeach()
  endif()
  get_target_property(dependencies ${library} MANUALLY_ADDED_DEPENDENCIES)
  if(dependencies)
    add_dependencies(${variant} ${dependencies})
  endif()
endfunction()

function(_velmorix_copy_properties from to)
  foreach(property ${ARGN})
    get_target_property(value ${from} ${property})
    if(NOT value STREQUAL "value-NOTFOUND")
      set_property(TARGET ${to} PROPERTY ${property} "${value}")
    endif()
  endforeach()
endfunction()

# <to> links what <from> links (<property>: LINK_LIBRARIES or INTERFACE_LINK_LIBRARIES), with
# map_links the ThreadSanitizer variants of it.
function(_velmorix_copy_links from to property map_links)
  get_target_property(links ${from} ${property})
  if(links)
    if(map_links)
      _velmorix_tsan_link_items(links ${links})
    endif()
    set_property(TARGET ${to} PROPERTY ${property} "${links}")
  endif()
endfunction()

# velmorix_fuzzed(<library> <out>): sets <out> to <library>_fuzz, a static copy of the project
# static or object library <library> (the one holding a parser that a fuzz target feeds) compiled
# with the fuzzer's coverage and comparison hooks and optimised as the fuzz targets are. It links
# what the library links, as built; the library itself, which the rest of the suite links, stays
# as built.
function(velmorix_fuzzed library out)
  get_target_property(type ${library} TYPE)
  if(NOT type MATCHES "^(STATIC|OBJECT)_LIBRARY$")
    message(FATAL_ERROR "velmorix_fuzzed(${library}): not a static or object library")
  endif()
  _velmorix_library_copy(${library} _fuzz OFF "-fsanitize=fuzzer-no-link;-O1" variant)
  set(${out} ${variant} PARENT_SCOPE)
endfunction()
