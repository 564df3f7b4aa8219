# Build helpers of the suite: one call per row of the builds table makes that build's
# executable, its unit tests and its end-to-end tests, and lists it for ./run.sh.

set(SUITE_TARGET "host" CACHE STRING "Target this build tree makes: x86, armv6, armv7 or host")
option(SUITE_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

find_program(SUITE_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(SUITE_PYTHON NAMES python3)
if(NOT SUITE_PYTHON)
  message(FATAL_ERROR "The end-to-end tests need python3")
endif()

set(SUITE_BIN_DIR ${CMAKE_BINARY_DIR}/bin)
set(SUITE_MANIFEST ${CMAKE_BINARY_DIR}/programs.tsv)
set(SUITE_COMMON_DIR ${CMAKE_SOURCE_DIR}/common)
# the test tools: the end-to-end harness and the private Xvfb helper
set(SUITE_TESTS_DIR ${CMAKE_SOURCE_DIR}/tests)
# The manifest is written whole, once, at the end of every configure (the rows gathered in a
# property meanwhile) and put in place by a rename: never one row twice, never half a file.
set_property(GLOBAL PROPERTY SUITE_MANIFEST_ROWS "")
function(suite_write_manifest)
  get_property(rows GLOBAL PROPERTY SUITE_MANIFEST_ROWS)
  file(WRITE ${SUITE_MANIFEST}.new "${rows}")
  file(RENAME ${SUITE_MANIFEST}.new ${SUITE_MANIFEST})
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL suite_write_manifest)

# One row of the builds table. Only rows of this tree's target are built. The settings are
# left in BUILD_* variables for the program's own <program>_build function:
#   LABEL       build label printed in headings and reports
#   TIME        cpu (CPU time of the process) or wall (wall clock)
#   SECONDS     how long one run takes, measured here, for the time plan of ./run.sh
#   RESULTS     the results file it appends its report to, where the build decides it
#   EXPECTED    the set of expected results it is checked against (the program names them)
#   EXACT       yes: its results must match the expected set exactly; no (the default)
#   DIFFERING   the expected results it is known not to reproduce, named as its program names
#               them; every other one must match (not with EXACT yes, where none differs)
#   ARITHMETIC  its floating point: x87 (extended precision), ieee (every operation rounded,
#               no fused multiply-add) or fused (multiply-adds fused)
#   VARIANT     a variant of the program's own, which its build function knows
#   DEFINES     compile definitions of this build (precision, ...)
#   OPTIONS     compiler options of this build (-mfpu, ...)
function(suite_build program target exe)
  if(NOT target STREQUAL SUITE_TARGET)
    return()
  endif()
  cmake_parse_arguments(BUILD "" "LABEL;TIME;SECONDS;RESULTS;EXPECTED;EXACT;ARITHMETIC;VARIANT"
                        "DEFINES;OPTIONS;DIFFERING" ${ARGN})
  if(NOT BUILD_TIME MATCHES "^(cpu|wall)$")
    message(FATAL_ERROR "Build ${exe}: TIME must be cpu or wall")
  endif()
  if(NOT DEFINED BUILD_EXACT)
    set(BUILD_EXACT no)
  elseif(NOT BUILD_EXACT MATCHES "^(yes|no)$")
    message(FATAL_ERROR "Build ${exe}: EXACT must be yes or no")
  endif()
  if(BUILD_EXACT AND DEFINED BUILD_DIFFERING)
    message(FATAL_ERROR "Build ${exe}: an EXACT build has no DIFFERING results")
  endif()
  if(DEFINED BUILD_ARITHMETIC AND NOT BUILD_ARITHMETIC MATCHES "^(x87|ieee|fused)$")
    message(FATAL_ERROR "Build ${exe}: ARITHMETIC must be x87, ieee or fused")
  endif()
  set(BUILD_EXE ${exe})
  set(BUILD_PROGRAM ${program})
  cmake_language(CALL ${program}_build)
  if(NOT TARGET ${exe})
    return()  # the program's function said why it could not be built here
  endif()
  # the fifth and sixth columns ("-" for none): files to copy where it runs, what else it needs.
  # A property never set leaves its variable undefined, and if() would then compare the
  # variable's name: the quoted "${...}" compares the value, empty or not.
  get_property(files GLOBAL PROPERTY SUITE_RUN_FILES_${exe})
  get_property(needs GLOBAL PROPERTY SUITE_RUN_NEEDS_${exe})
  string(REPLACE ";" " " files "${files}")
  string(REPLACE ";" "," needs "${needs}")
  if("${files}" STREQUAL "")
    set(files "-")
  endif()
  if("${needs}" STREQUAL "")
    set(needs "-")
  endif()
  # then the build's arithmetic and its own compiler options and definitions, for the run's
  # record ("-" for none), and its time source (cpu or wall), by which ./run.sh puts its
  # copies' figures on the wall clock
  set(arithmetic "${BUILD_ARITHMETIC}")
  if("${arithmetic}" STREQUAL "")
    set(arithmetic "-")
  endif()
  set(flags ${BUILD_OPTIONS})
  foreach(define ${BUILD_DEFINES})
    list(APPEND flags "-D${define}")
  endforeach()
  string(REPLACE ";" " " flags "${flags}")
  if("${flags}" STREQUAL "")
    set(flags "-")
  endif()
  set_property(GLOBAL APPEND_STRING PROPERTY SUITE_MANIFEST_ROWS
               "${exe}\t${program}\t${BUILD_LABEL}\t${BUILD_SECONDS}\t${files}\t${needs}\t${arithmetic}\t${flags}\t${BUILD_TIME}\n")
endfunction()

# What the program of the current build row needs when ./run.sh runs it, the last two
# columns of its manifest row:
#   DISPLAY  a display to draw on (run.sh starts a private Xvfb when there is none)
#   DRIVE    a drive for its data files: it measures the one the results folder lies on
#   MONITOR  it is the background monitor, run from the first program to the end of the last
#   FILES    files of bin/ that it reads from its current directory (copied there)
function(suite_run_needs)
  cmake_parse_arguments(NEEDS "DISPLAY;DRIVE;MONITOR" "" "FILES" ${ARGN})
  set_property(GLOBAL PROPERTY SUITE_RUN_FILES_${BUILD_EXE} ${NEEDS_FILES})
  foreach(need DISPLAY DRIVE MONITOR)
    if(NEEDS_${need})
      string(TOLOWER ${need} word)
      set_property(GLOBAL APPEND PROPERTY SUITE_RUN_NEEDS_${BUILD_EXE} ${word})
    endif()
  endforeach()
endfunction()

# Stops the configuration when the current build row lacks a setting its program needs.
function(suite_require)
  foreach(setting ${ARGN})
    if(NOT DEFINED BUILD_${setting})
      message(FATAL_ERROR "Build ${BUILD_EXE} of ${BUILD_PROGRAM}: its row needs ${setting}")
    endif()
  endforeach()
endfunction()

# Gives a target the settings of the current build row.
function(suite_apply_build tgt)
  if(BUILD_TIME STREQUAL "cpu")
    set(cpu 1)
  else()
    set(cpu 0)
  endif()
  target_compile_definitions(${tgt} PRIVATE "BUILD_LABEL=\"${BUILD_LABEL}\"" FRAME_TIME_CPU=${cpu}
                                            ${BUILD_DEFINES})
  target_compile_options(${tgt} PRIVATE ${BUILD_OPTIONS})
  target_include_directories(${tgt} PRIVATE ${SUITE_COMMON_DIR})
endfunction()

# The program of the current build row: its sources plus the frame and its results file,
# compiled with the row's settings, placed in bin/ of the build tree.
function(suite_executable)
  add_executable(${BUILD_EXE} ${ARGN} ${SUITE_COMMON_DIR}/cpuidc.cpp
                 ${SUITE_COMMON_DIR}/resultsfile.cpp)
  suite_apply_build(${BUILD_EXE})
  set_target_properties(${BUILD_EXE} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${SUITE_BIN_DIR})
endfunction()

# A GoogleTest executable built by this target's compiler; its tests run under the target's
# emulator where there is one.
function(suite_unit_test name)
  cmake_parse_arguments(UT "" "" "SOURCES;LINK" ${ARGN})
  add_executable(${name} ${UT_SOURCES})
  target_link_libraries(${name} PRIVATE ${UT_LINK} GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${SUITE_COMMON_DIR})
  gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_TIMEOUT 120
                       PROPERTIES LABELS unit)
endfunction()

# An end-to-end test: a python script of the shared harness run against the program of the
# current build row, in a scratch folder, with the target's emulator. The time limit only
# catches a run that hangs: the builds timed on CPU time calibrate their runs on it, so on a
# busy machine they take as many times longer as the process gets less of a core (a whole
# Livermore run took 374 s with four busy processes on every core).
function(suite_e2e_test name script)
  string(REPLACE ";" " " emulator "${CMAKE_CROSSCOMPILING_EMULATOR}")
  suite_harness_test(${name} ${script} "${emulator}" ${ARGN})
endfunction()

# A test that makes a whole run of the current build row's program lasts about the row's
# SECONDS, or SECS where given: ctest starts such tests first, so that on few cores the short
# ones fill the time beside them rather than leave one long run alone at the end.
function(suite_whole_run name)
  set(secs ${BUILD_SECONDS})
  if(ARGC GREATER 1)
    set(secs ${ARGV1})
  endif()
  if(secs)
    set_tests_properties(${name} PROPERTIES COST ${secs})
  endif()
endfunction()

# The frame's results-file cases (common/results_e2e.py) for the current build row's program:
# a full file system, a results file held by another run, names that cannot be opened or are
# no regular file, and a results file that is a symbolic link. The first skips (status 77)
# where no tmpfs can be mounted. Further arguments go to the script (--results NAME).
function(suite_results_tests)
  foreach(case full_disk in_use refused linked)
    suite_e2e_test(${BUILD_EXE}.e2e.results-${case} ${SUITE_COMMON_DIR}/results_e2e.py
                   --case ${case} --program-name ${BUILD_PROGRAM} ${ARGN})
    set_tests_properties(${BUILD_EXE}.e2e.results-${case} PROPERTIES SKIP_RETURN_CODE 77)
  endforeach()
endfunction()

# The same case again under valgrind's memcheck, in a tree made with SUITE_MEMCHECK (native
# programs without the sanitizers): any error valgrind finds, a leak among them, fails it.
# Valgrind is quiet unless it finds one; the harness fails on its report in standard error.
option(SUITE_MEMCHECK "Run each program's main end-to-end case under valgrind too" OFF)
function(suite_memcheck_test name script)
  if(NOT SUITE_MEMCHECK)
    return()
  endif()
  find_program(SUITE_VALGRIND NAMES valgrind)
  if(NOT SUITE_VALGRIND)
    set(SUITE_VALGRIND valgrind)  # the test then fails saying valgrind is not found
  endif()
  suite_harness_test(${name} ${script}
                     "${SUITE_VALGRIND} -q --error-exitcode=97 --leak-check=full --errors-for-leak-kinds=definite,indirect --track-origins=yes"
                     ${ARGN})
  set_property(TEST ${name} APPEND PROPERTY LABELS memcheck)
  suite_whole_run(${name})
endfunction()

function(suite_harness_test name script emulator)
  add_test(NAME ${name}
           COMMAND ${SUITE_PYTHON} ${script} --exe $<TARGET_FILE:${BUILD_EXE}>
                   "--emulator=${emulator}" --label "${BUILD_LABEL}"
                   --time ${BUILD_TIME} ${ARGN})
  set_tests_properties(${name} PROPERTIES LABELS e2e TIMEOUT 1800
                       ENVIRONMENT "PYTHONPATH=${SUITE_TESTS_DIR};PYTHONDONTWRITEBYTECODE=1")
endfunction()
