# Test helpers shared by every folder.
#
# Native builds register each GoogleTest case with ctest (label `unit`).
# Cross builds run each test program as one ctest under Wine (through the
# toolchain's emulator), labelled `wine32` or `wine64`.
include(GoogleTest)

if(CMAKE_CROSSCOMPILING AND WIN32)
  set(K270_TEST_LABEL "wine${K270_BITS}")
else()
  set(K270_TEST_LABEL "unit")
endif()

set(K270_BINARY_KINDS_FILE "${CMAKE_BINARY_DIR}/binary-kinds.txt")
set_property(GLOBAL PROPERTY K270_BINARY_KIND_LINES "")

# k270_expect_binary_kind(<target> <PE32|PE32+>): the Windows build checks the
# built file is of the kind its deliverable needs.
function(k270_expect_binary_kind target kind)
  if(CMAKE_CROSSCOMPILING AND WIN32)
    set_property(GLOBAL APPEND PROPERTY K270_BINARY_KIND_LINES "$<TARGET_FILE:${target}> ${kind}")
  endif()
endfunction()

function(k270_pe_kind out_var)
  if(K270_BITS EQUAL 64)
    set(${out_var} "PE32+" PARENT_SCOPE)
  else()
    set(${out_var} "PE32" PARENT_SCOPE)
  endif()
endfunction()

# k270_add_gtest(<name> SOURCES ... [LIBS ...] [LABELS ...] [WRAPPED <gtest filter>])
# WRAPPED names the cases that run only under a wrapper giving them their
# module or port (the caller registers those runs): the plain runs leave them
# out, where they could only skip. "*": the program has no plain run.
function(k270_add_gtest name)
  cmake_parse_arguments(ARG "" "WRAPPED" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main k270_options)
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests/support")
  target_compile_definitions(${name} PRIVATE K270_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  if(CMAKE_CROSSCOMPILING AND WIN32)
    if(NOT ARG_WRAPPED STREQUAL "*")
      set(plain_arguments "")
      if(ARG_WRAPPED)
        set(plain_arguments "--gtest_filter=-${ARG_WRAPPED}")
      endif()
      add_test(NAME ${name} COMMAND ${name} ${plain_arguments})
      set_tests_properties(${name} PROPERTIES LABELS "${K270_TEST_LABEL};${ARG_LABELS}" TIMEOUT 600)
    endif()
    k270_pe_kind(kind)
    k270_expect_binary_kind(${name} ${kind})
  elseif(NOT ARG_WRAPPED STREQUAL "*")
    set(filter "")
    if(ARG_WRAPPED)
      set(filter TEST_FILTER "-${ARG_WRAPPED}")
    endif()
    gtest_discover_tests(${name} ${filter} PROPERTIES LABELS "${K270_TEST_LABEL};${ARG_LABELS}" TIMEOUT 300
                         DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# Test programs that plant devices in Wine's registry while others list
# theirs: the device listing walks the keys by index, so a removal by one
# program meanwhile makes another's walk skip a device. Under Wine they take
# turns; natively each has a stand-in registry of its own.
function(k270_plants_wine_devices)
  if(CMAKE_CROSSCOMPILING AND WIN32)
    set_tests_properties(${ARGN} PROPERTIES RESOURCE_LOCK wine_device_registry)
  endif()
endfunction()

# k270_add_fuzzer(<name> SOURCES ... LIBS ... CORPUS <dir> [VALGRIND])
# With K270_FUZZ the target is a libFuzzer program; otherwise it is a replay
# program that runs the seed corpus as an ordinary test (label fuzz-replay).
# VALGRIND marks a target whose input reaches TinyXML or minizip: system
# libraries the sanitizers cannot see into. The plain native build then also
# replays its seeds under valgrind, failing on any invalid read or write
# (label valgrind-replay).
option(K270_FUZZ "Build libFuzzer targets" OFF)
find_program(K270_VALGRIND valgrind)
function(k270_add_fuzzer name)
  cmake_parse_arguments(ARG "VALGRIND" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(K270_FUZZ)
    add_executable(${name} ${ARG_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} k270_options)
  else()
    add_executable(${name} ${ARG_SOURCES} "${PROJECT_SOURCE_DIR}/tests/support/fuzz_replay_main.cpp")
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} k270_options)
    add_test(NAME ${name}_replay COMMAND ${name} "${ARG_CORPUS}")
    set_tests_properties(${name}_replay PROPERTIES LABELS "fuzz-replay;${K270_TEST_LABEL}" TIMEOUT 300)
    if(ARG_VALGRIND AND NOT CMAKE_CROSSCOMPILING AND NOT K270_SANITIZE AND NOT K270_TSAN)
      if(NOT K270_VALGRIND)
        message(FATAL_ERROR "valgrind is needed for the replay of ${name} (scripts/setup installs it)")
      endif()
      add_test(NAME ${name}_valgrind
               COMMAND "${K270_VALGRIND}" --quiet --error-exitcode=99 --leak-check=no
                       $<TARGET_FILE:${name}> "${ARG_CORPUS}")
      set_tests_properties(${name}_valgrind PROPERTIES LABELS "valgrind-replay;${K270_TEST_LABEL}" TIMEOUT 300)
    endif()
    if(CMAKE_CROSSCOMPILING AND WIN32)
      k270_pe_kind(kind)
      k270_expect_binary_kind(${name} ${kind})
    endif()
  endif()
endfunction()

# Called once at the end of the top-level list: writes the kinds manifest and
# the test that reads it.
function(k270_finish_binary_kinds)
  if(NOT (CMAKE_CROSSCOMPILING AND WIN32))
    return()
  endif()
  get_property(lines GLOBAL PROPERTY K270_BINARY_KIND_LINES)
  list(JOIN lines "\n" content)
  file(GENERATE OUTPUT "${K270_BINARY_KINDS_FILE}" CONTENT "${content}\n")
  add_test(NAME binary_kinds COMMAND "${PROJECT_SOURCE_DIR}/scripts/pe-kind" "${K270_BINARY_KINDS_FILE}")
  set_tests_properties(binary_kinds PROPERTIES LABELS "${K270_TEST_LABEL};binary-kind")
endfunction()
