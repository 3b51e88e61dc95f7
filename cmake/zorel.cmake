# Helpers shared by every folder of the project.
#
#   zorel_module(NAME <name> [DEPS <targets>...])
#     Builds every .cpp of the calling folder into the static library zorel_<name>.
#     Headers are included as "<folder>/<file>.h" from src/.
#   zorel_test(NAME <name> [LIBS <targets>...] [LABELS <labels>...])
#     Builds every *_test.cpp of the calling folder into <name>_test and registers its cases.

set(ZOREL_WARNINGS -Wall -Wextra -Wno-missing-field-initializers)
# The Check build (the tests' build, CI's) takes a warning in our own sources as an error, so
# none lands; the libraries' headers come in as system headers and are not ours to mend.
if(CMAKE_BUILD_TYPE STREQUAL "Check")
  list(APPEND ZOREL_WARNINGS -Werror)
endif()
if(ZOREL_UNITY)
  # In a batch every file but the first is an included file, and GCC then warns about a header's
  # type holding a member of a file-local type, which is harmless here.
  list(APPEND ZOREL_WARNINGS -Wno-subobject-linkage)
endif()

# Precompiled headers. Every translation unit of the project parses the same standard library,
# JSON and (in the window) Qt and controller headers, which on a small machine is about half of
# a batch's compile time. A few shared precompiled headers, each made once, serve them all:
#   zorel_pch_core    the standard library and JSON, for every library outside the window;
#   zorel_pch_test    the same with GoogleTest, for the tests of those libraries;
#   zorel_pch_ui      the window's: Qt, the controller's snapshot and the kit (src/ui);
#   zorel_pch_uitest  the window's with GoogleTest (tests/ui).
# A target takes one with zorel_use_pch(<target> <pch>). GCC checks that a precompiled header
# suits the compile (-Winvalid-pch says when it doesn't) and otherwise reads the headers as usual.
option(ZOREL_PCH "Precompile the common headers" ON)
# Every file compiles with -pthread (the threaded libraries bring it to most already), so that
# one precompiled header suits them all.
add_compile_options(-pthread)
set(ZOREL_PCH_STD <algorithm> <atomic> <chrono> <cmath> <cstdint> <functional> <map> <memory>
    <mutex> <optional> <set> <string> <string_view> <thread> <utility> <vector> <expected>
    <nlohmann/json.hpp>)
set(ZOREL_PCH_GTEST <gtest/gtest.h> <gmock/gmock.h>)

# zorel_pch(NAME <pch> [PIC] [LIBS <targets>...] HEADERS <headers>...): a precompiled header
# made once from an empty source with the compile options of LIBS.
function(zorel_pch)
  cmake_parse_arguments(P "PIC" "NAME" "LIBS;HEADERS" ${ARGN})
  if(NOT ZOREL_PCH)
    return()
  endif()
  set(src "${PROJECT_BINARY_DIR}/pch/${P_NAME}.cpp")
  if(NOT EXISTS "${src}")
    file(WRITE "${src}" "")
  endif()
  add_library(${P_NAME} STATIC "${src}")
  target_include_directories(${P_NAME} PRIVATE "${PROJECT_SOURCE_DIR}/src" "${PROJECT_SOURCE_DIR}/tests")
  target_link_libraries(${P_NAME} PRIVATE ${P_LIBS})
  target_compile_options(${P_NAME} PRIVATE ${ZOREL_WARNINGS})
  set_target_properties(${P_NAME} PROPERTIES POSITION_INDEPENDENT_CODE ${P_PIC} UNITY_BUILD OFF AUTOMOC OFF)
  if(P_LIBS MATCHES "Qt6::")
    target_compile_definitions(${P_NAME} PRIVATE QT_NO_KEYWORDS)
  endif()
  target_precompile_headers(${P_NAME} PRIVATE ${P_HEADERS})
endfunction()

# zorel_use_pch(<target> <pch>)
function(zorel_use_pch target pch)
  if(ZOREL_PCH AND TARGET ${pch})
    target_precompile_headers(${target} REUSE_FROM ${pch})
  endif()
endfunction()

zorel_pch(NAME zorel_pch_core HEADERS ${ZOREL_PCH_STD})

function(zorel_module)
  cmake_parse_arguments(M "" "NAME" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  add_library(zorel_${M_NAME} STATIC ${srcs})
  target_include_directories(zorel_${M_NAME} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_compile_options(zorel_${M_NAME} PRIVATE ${ZOREL_WARNINGS})
  target_link_libraries(zorel_${M_NAME} PUBLIC ${M_DEPS})
  zorel_use_pch(zorel_${M_NAME} zorel_pch_core)
  set_property(GLOBAL APPEND PROPERTY ZOREL_MODULES zorel_${M_NAME})
endfunction()

function(zorel_test)
  cmake_parse_arguments(T "" "NAME" "LIBS;LABELS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp")
  if(NOT srcs)
    return()
  endif()
  add_executable(${T_NAME}_test ${srcs})
  target_compile_options(${T_NAME}_test PRIVATE ${ZOREL_WARNINGS})
  target_include_directories(${T_NAME}_test PRIVATE "${PROJECT_SOURCE_DIR}/tests")
  target_link_libraries(${T_NAME}_test PRIVATE ${T_LIBS} zorel_testing GTest::gtest GTest::gmock GTest::gtest_main)
  zorel_use_pch(${T_NAME}_test zorel_pch_test)
  target_compile_definitions(${T_NAME}_test PRIVATE
    ZOREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    ZOREL_BINARY_DIR="${PROJECT_BINARY_DIR}")
  set(labels ${T_LABELS})
  if(NOT labels)
    set(labels unit)
  endif()
  # BridgeChild.* are the bodies of child processes a test starts from its own program; they
  # are not tests of their own.
  gtest_discover_tests(${T_NAME}_test
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 30
    TEST_FILTER "-BridgeChild.*"
    PROPERTIES LABELS "${labels}" TIMEOUT 300)
endfunction()
