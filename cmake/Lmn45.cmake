# Project-wide build rules: warnings, sanitizers and the test helper.

# Warnings are errors for our own code. Targets made with the helpers below get them.
# GCC 12's flow-based warnings below give false positives inside inlined standard algorithms
# at -O2; they stay visible as warnings, and the sanitizer build checks the real accesses.
set(LMN45_WARNINGS -Wall -Wextra -Werror -Wno-unused-parameter -Wno-missing-field-initializers
  -Wno-error=array-bounds -Wno-error=stringop-overflow -Wno-error=stringop-overread
  -Wno-error=maybe-uninitialized)

# Unity builds: each target's sources are compiled in batches of up to 16 as one unit, which
# reads the shared headers (the platform's, GoogleTest's, Qt's) once per batch instead of once per
# file; that takes a third off the build. The files' own helpers therefore have names of their
# own, or live in a shared header. -Wsubobject-linkage is off, as it takes every file of a batch
# for a header.
option(LMN45_UNITY_BUILD "Compile each target's sources in batches" ON)
set(CMAKE_UNITY_BUILD ${LMN45_UNITY_BUILD})
set(CMAKE_UNITY_BUILD_BATCH_SIZE 16)
if(LMN45_UNITY_BUILD)
  list(APPEND LMN45_WARNINGS -Wno-subobject-linkage)
endif()

# Debug information is line tables only (-g1): enough for stack traces and sanitizer reports, at
# half the compile time of full debug information. The sanitizer tree builds at -O1, as the
# sanitizers are meant to run, which more than halves its compile time again.
if(LMN45_SANITIZE OR LMN45_TSAN)
  set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG")
  set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG")
else()
  set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O2 -g1 -DNDEBUG")
  set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O2 -g1 -DNDEBUG")
endif()

if(LMN45_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(LMN45_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Static libraries linked into shared objects must not leak their symbols out of them.
add_link_options(LINKER:--exclude-libs,ALL)

# LLVM's linker where it is installed: it links the tree's several hundred programs and modules
# in half the time of the default one.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld LMN45_HAVE_LLD)
if(LMN45_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# lmn45_write_file(PATH CONTENT): a file that the configure step writes (a resource list, say),
# written only when its text changes, so that a configure run over an unchanged tree leaves what
# is built from it up to date.
function(lmn45_write_file path content)
  if(EXISTS "${path}")
    file(READ "${path}" old)
    if(old STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE "${path}" "${content}")
endfunction()

# lmn45_library(NAME [STATIC|SHARED|MODULE] SOURCES ... [LIBS ...])
function(lmn45_library name)
  cmake_parse_arguments(A "STATIC;SHARED;MODULE" "" "SOURCES;LIBS;PUBLIC_LIBS" ${ARGN})
  set(kind STATIC)
  if(A_SHARED)
    set(kind SHARED)
  elseif(A_MODULE)
    set(kind MODULE)
  endif()
  add_library(${name} ${kind} ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${LMN45_WARNINGS})
  target_link_libraries(${name} PRIVATE ${A_LIBS} PUBLIC ${A_PUBLIC_LIBS})
endfunction()

# lmn45_executable(NAME SOURCES ... [LIBS ...])
function(lmn45_executable name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${LMN45_WARNINGS})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
endfunction()

# The sanitizer options every test and the programs it starts run with. intercept_tls_get_addr
# is off: GCC 12's runtime guesses the bounds of a thread-local block that a loaded module
# allocates from a header it expects before the block (an old C library's layout); a block
# that happens to start 16 bytes into a page makes it read the allocator's own chunk header
# as bounds, and the leak check at exit then faults scanning them. Without the interception
# the blocks are still found: they are heap blocks reachable from the thread's descriptor.
# Under qemu-user (LMN45_32BIT_EMULATED) the leak check is off: LeakSanitizer stops the world
# through ptrace, which the emulator does not offer.
# allocator_release_to_os_interval_ms=-1: the allocator keeps the memory that freed blocks
# leave, rather than giving it back to the system every few seconds and taking it again page by
# page; the returns and the page faults after them were a third of the time of the
# allocation-heavy tests (parsing and querying the settings documents). What the sanitizers
# find is the same: freed blocks still wait in the quarantine, and their memory stays poisoned.
option(LMN45_32BIT_EMULATED "The 32-bit tree's tests run under qemu-user" OFF)
set(LMN45_DETECT_LEAKS 1)
if(LMN45_32BIT_EMULATED)
  set(LMN45_DETECT_LEAKS 0)
endif()
set(LMN45_TEST_SANITIZER_ENV
  "ASAN_OPTIONS=detect_leaks=${LMN45_DETECT_LEAKS}:abort_on_error=1:intercept_tls_get_addr=0:allocator_release_to_os_interval_ms=-1"
  "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
# The ThreadSanitizer tree: its tests and every process they start (which inherit the variable)
# stop at their first report, and each process writes its reports into tsan-reports/ of the tree,
# where scripts/tsan.sh looks for them, as a service's output goes only to its own log. The
# suppressions name only libraries that are not ours.
if(LMN45_TSAN)
  file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/tsan-reports)
  list(APPEND LMN45_TEST_SANITIZER_ENV
    "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${PROJECT_SOURCE_DIR}/cmake/tsan.supp:log_path=${PROJECT_BINARY_DIR}/tsan-reports/report")
endif()
# The folders whose tests the ThreadSanitizer tree registers.
set(LMN45_TSAN_FOLDERS platform/sync platform/com platform/memory servers/rastermm lld halsvc halinproc tools/scan)

# A test program's own sources are compiled without optimisation: they check the code under
# test, which keeps its tree's level, and are never measured. It halves their compile time under
# the sanitizers and takes a third off it in the plain tree.
set(LMN45_TEST_OPTIMIZATION -O0)

# lmn45_gtest(NAME SOURCES ... [LIBS ...]): one GoogleTest program, registered with ctest
# under NAME. Tests make their own root (platform/testing/TempRoot.h).
function(lmn45_gtest name)
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${LMN45_WARNINGS} ${LMN45_TEST_OPTIMIZATION})
  target_link_libraries(${name} PRIVATE ${A_LIBS} lmn45_testing GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  # The 32-bit tree builds other folders' tests only on demand and runs none of them.
  if(LMN45_32BIT_SUBSET AND NOT name IN_LIST LMN45_32BIT_TESTS)
    set_property(GLOBAL APPEND PROPERTY LMN45_UNRUN_TESTS ${name})
    return()
  endif()
  # The ThreadSanitizer tree builds and runs the tests of its folders only; the others stay
  # registered (their folders set their properties) but disabled.
  set(tsan_test TRUE)
  if(LMN45_TSAN)
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    set(tsan_test FALSE)
    foreach(prefix ${LMN45_TSAN_FOLDERS})
      if(folder STREQUAL prefix OR folder MATCHES "^${prefix}/")
        set(tsan_test TRUE)
      endif()
    endforeach()
    if(tsan_test)
      set_property(GLOBAL APPEND PROPERTY LMN45_TSAN_TESTS ${name})
    endif()
  endif()
  add_test(NAME ${name} COMMAND ${name})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${A_TIMEOUT}
    ENVIRONMENT "${LMN45_TEST_SANITIZER_ENV};LMN45_BUILD_DIR=${PROJECT_BINARY_DIR}")
  if(NOT tsan_test)
    set_tests_properties(${name} PROPERTIES DISABLED TRUE)
  endif()
endfunction()

# lmn45_platform_library(CONCERN SOURCES ... [LIBS ...] [PUBLIC_LIBS ...]): the stand-in of one
# Windows platform concern. It is a shared library with every symbol visible, so that a
# process holds exactly one copy of the platform's state (handle table, clock, message queues,
# registry connection), whichever of our modules calls it, as a process holds one kernel32.
# Once loaded it stays until the process ends (-z nodelete), as a system library does: what it
# has each thread leave at its end (platform/base/ThreadExit.h) may run at any thread's end.
# Adds every child folder of the calling folder that has a CMakeLists.txt, in name order.
macro(lmn45_add_child_folders)
  file(GLOB lmn45_children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT lmn45_children)
  foreach(lmn45_child ${lmn45_children})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${lmn45_child}/CMakeLists.txt)
      add_subdirectory(${lmn45_child})
    endif()
  endforeach()
endmacro()

function(lmn45_platform_library concern)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;PUBLIC_LIBS" ${ARGN})
  set(name platform_${concern})
  add_library(${name} SHARED ${A_SOURCES})
  set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET default C_VISIBILITY_PRESET default
    VISIBILITY_INLINES_HIDDEN OFF OUTPUT_NAME lmn45${concern})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${LMN45_WARNINGS})
  target_link_libraries(${name} PRIVATE ${A_LIBS} PUBLIC ${A_PUBLIC_LIBS})
  target_link_options(${name} PRIVATE -Wl,-z,nodelete)
endfunction()

# In the 32-bit tree the tests that are not run may need programs that this tree never makes;
# their dependencies are dropped.
if(LMN45_32BIT_SUBSET)
  function(add_dependencies target)
    get_property(unrun GLOBAL PROPERTY LMN45_UNRUN_TESTS)
    if(NOT target IN_LIST unrun)
      _add_dependencies(${target} ${ARGN})
    endif()
  endfunction()
endif()
