# The fuzz tree: one libFuzzer target per reader or parser of outside input, each run by
# ctest for a bounded time (tests/fuzz_run.py), and the report tool's parser under
# Hypothesis. The code under test is compiled here with coverage for libFuzzer and with the
# sanitizers of the preset; any finding (crash, sanitizer report, leak, timeout, broken
# rule) fails the test and leaves its input in findings/ of the tree.

set(SUITE_FUZZ_SECONDS 10 CACHE STRING
    "Seconds each fuzz target runs in the tests (SUITE_FUZZ_SECONDS in the environment wins)")
set(SUITE_FUZZ_DIR ${CMAKE_BINARY_DIR}/fuzz)
set(SUITE_SEEDS_DIR ${CMAKE_BINARY_DIR}/seeds)

include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_LINK_OPTIONS -fsanitize=fuzzer)
check_cxx_source_compiles([[
#include <cstddef>
#include <cstdint>
extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }
]] SUITE_LIBFUZZER_LINKS)
unset(CMAKE_REQUIRED_LINK_OPTIONS)
if(NOT SUITE_LIBFUZZER_LINKS)
  message(FATAL_ERROR "${CMAKE_CXX_COMPILER} cannot link libFuzzer (-fsanitize=fuzzer): "
                      "Debian's libclang-rt-dev holds it")
endif()
add_compile_options(-fsanitize=fuzzer-no-link -g)

# Seeds: the images and textures the build makes, malformed files made from them, and real
# argument vectors (tests/fuzz_seeds.py), one folder per fuzz target.
set(images_dir ${SUITE_SEEDS_DIR}/made/images)
set(textures_dir ${SUITE_SEEDS_DIR}/made/textures)
set(seeds_stamp ${SUITE_SEEDS_DIR}/seeds.stamp)
add_custom_command(
  OUTPUT ${seeds_stamp}
  COMMAND ${SUITE_PYTHON} ${CMAKE_SOURCE_DIR}/graphics/kitchenview/make_kitchen_images.py
          ${images_dir}
  COMMAND ${SUITE_PYTHON} ${CMAKE_SOURCE_DIR}/graphics/cubeflight/make_textures.py ${textures_dir}
  COMMAND ${SUITE_PYTHON} ${SUITE_TESTS_DIR}/fuzz_seeds.py --images ${images_dir}
          --textures ${textures_dir} ${SUITE_SEEDS_DIR}
  COMMAND ${CMAKE_COMMAND} -E touch ${seeds_stamp}
  DEPENDS ${CMAKE_SOURCE_DIR}/graphics/kitchenview/make_kitchen_images.py
          ${CMAKE_SOURCE_DIR}/graphics/cubeflight/make_textures.py ${SUITE_TESTS_DIR}/fuzz_seeds.py
  COMMENT "Making the seeds of the fuzz targets")
add_custom_target(fuzz-seeds ALL DEPENDS ${seeds_stamp})

add_library(fuzz-support STATIC ${SUITE_TESTS_DIR}/fuzzing.cpp)
target_include_directories(fuzz-support PUBLIC ${SUITE_TESTS_DIR} ${SUITE_COMMON_DIR})
# every exit() of the code under test comes back to the fuzz target (tests/fuzzing.cpp)
target_link_options(fuzz-support INTERFACE -fsanitize=fuzzer -Wl,--wrap=exit)

# One fuzz target: its source beside the code it fuzzes, the sources under test, the
# libraries and include folders they need. Its seeds are seeds/<name>/ (made by
# tests/fuzz_seeds.py, which knows every name), its corpus grows in fuzz/<name>/.
function(suite_fuzz_target name source)
  cmake_parse_arguments(FT "" "" "SOURCES;LINK;INCLUDES;DEFINES" ${ARGN})
  add_executable(${name} ${source} ${FT_SOURCES})
  target_link_libraries(${name} PRIVATE fuzz-support ${FT_LINK})
  target_include_directories(${name} PRIVATE ${FT_INCLUDES})
  target_compile_definitions(${name} PRIVATE "BUILD_LABEL=\"fuzz\"" FRAME_TIME_CPU=0 ${FT_DEFINES})
  add_dependencies(${name} fuzz-seeds)
  add_test(NAME ${name}
           COMMAND ${SUITE_PYTHON} ${SUITE_TESTS_DIR}/fuzz_run.py --seconds ${SUITE_FUZZ_SECONDS}
                   --seeds ${SUITE_SEEDS_DIR}/${name} --work ${SUITE_FUZZ_DIR}/${name}
                   -- $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES LABELS fuzz
                       ENVIRONMENT "PYTHONPATH=${SUITE_TESTS_DIR};PYTHONDONTWRITEBYTECODE=1")
endfunction()

set(src ${CMAKE_SOURCE_DIR})
set(frame ${SUITE_COMMON_DIR}/cpuidc.cpp ${SUITE_COMMON_DIR}/resultsfile.cpp)

# ---- The file readers of the graphics programs ----
find_package(OpenGL COMPONENTS OpenGL)
find_package(GLUT)
if(NOT OpenGL_OpenGL_FOUND OR NOT OPENGL_GLU_FOUND OR NOT GLUT_FOUND)
  message(FATAL_ERROR "The fuzz tree needs OpenGL, GLU and GLUT for kitchenview's code "
                      "(libgl-dev, libglu1-mesa-dev, freeglut3-dev)")
endif()
set(kitchen ${src}/graphics/kitchenview)
set(kitchen_sources ${kitchen}/kitchen_driver.cpp ${kitchen}/kitchen_images.cpp
                    ${kitchen}/kitchen_objects.cpp ${kitchen}/kitchen_room.cpp
                    ${kitchen}/kitchen_views.cpp ${frame})
set(kitchen_libraries GLUT::GLUT OpenGL::GLU OpenGL::GL)
suite_fuzz_target(fuzz-kitchenview-bmp ${kitchen}/kitchen_images_fuzz.cpp
                  SOURCES ${kitchen_sources} LINK ${kitchen_libraries})
suite_fuzz_target(fuzz-kitchenview-options ${kitchen}/kitchen_options_fuzz.cpp
                  SOURCES ${kitchen_sources} LINK ${kitchen_libraries})

find_path(SUITE_FUZZ_EGL_INCLUDE EGL/egl.h)
find_path(SUITE_FUZZ_GLES1_INCLUDE GLES/gl.h)
if(NOT SUITE_FUZZ_EGL_INCLUDE OR NOT SUITE_FUZZ_GLES1_INCLUDE)
  message(FATAL_ERROR "The fuzz tree needs the EGL and OpenGL ES 1.x headers for cubeflight's "
                      "code (libegl-dev, libgles-dev)")
endif()
set(cube ${src}/graphics/cubeflight)
suite_fuzz_target(fuzz-cubeflight-raw ${cube}/cubeflight_textures_fuzz.cpp
                  SOURCES ${cube}/cubeflight_textures.cpp
                  INCLUDES ${cube} ${src}/graphics/dispmanx ${SUITE_FUZZ_EGL_INCLUDE}
                           ${SUITE_FUZZ_GLES1_INCLUDE})
suite_fuzz_target(fuzz-cubeflight-options ${cube}/cubeflight_options_fuzz.cpp
                  SOURCES ${cube}/cubeflight_model.cpp ${frame} INCLUDES ${cube})

# ---- The console programs' arguments ----
suite_fuzz_target(fuzz-prompt ${SUITE_COMMON_DIR}/prompt_fuzz.cpp SOURCES ${frame})
suite_fuzz_target(fuzz-livermore-seconds ${src}/livermore/livermore_seconds_fuzz.cpp
                  SOURCES ${src}/livermore/livermore_rules.cpp INCLUDES ${src}/livermore)
suite_fuzz_target(fuzz-streampacer-size ${src}/memory/streampacer_size_fuzz.cpp
                  SOURCES ${src}/memory/streampacer_loops.cpp INCLUDES ${src}/memory)
suite_fuzz_target(fuzz-files-options ${src}/files/filetests_options_fuzz.cpp
                  SOURCES ${src}/files/filetests.cpp ${SUITE_COMMON_DIR}/endingsignals.cpp ${frame}
                  INCLUDES ${src}/files
                  DEFINES _FILE_OFFSET_BITS=64)
suite_fuzz_target(fuzz-thermwatch-arguments ${src}/monitor/thermwatch_arguments_fuzz.cpp
                  SOURCES ${src}/monitor/thermwatch_readings.cpp INCLUDES ${src}/monitor)

# ---- The report tool's parser, under Hypothesis ----
add_test(NAME fuzz-report-parse
         COMMAND ${SUITE_PYTHON} ${src}/report/tests/parse_fuzz.py --seconds ${SUITE_FUZZ_SECONDS})
set_tests_properties(fuzz-report-parse PROPERTIES LABELS fuzz
                     ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1")
