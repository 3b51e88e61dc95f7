# Helpers shared by every folder of the project.
#
#   zorel_module(NAME <name> [DEPS <targets>...])
#     Builds every .cpp of the calling folder into the static library zorel_<name>.
#     Headers are included as "<folder>/<file>.h" from src/.
#   zorel_test(NAME <name> [LIBS <targets>...] [LABELS <labels>...])
#     Builds every *_test.cpp of the calling folder into <name>_test and registers its cases.

set(ZOREL_WARNINGS -Wall -Wextra -Wno-missing-field-initializers)
if(ZOREL_UNITY)
  # In a batch every file but the first is an included file, and GCC then warns about a header's
  # type holding a member of a file-local type, which is harmless here.
  list(APPEND ZOREL_WARNINGS -Wno-subobject-linkage)
endif()

# Optional precompiled standard and JSON headers. Off by default: ccache does not cache
# precompiled headers, and on this tree a precompiled header of these (with the window's Qt
# headers added) saved no compile time per file in a clean build without ccache.
option(ZOREL_PCH "Precompile the common headers" OFF)
set(ZOREL_PCH_HEADERS <string> <string_view> <vector> <map> <memory> <functional> <optional>
    <expected> <mutex> <thread> <chrono> <nlohmann/json.hpp>)

function(zorel_module)
  cmake_parse_arguments(M "" "NAME" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  add_library(zorel_${M_NAME} STATIC ${srcs})
  target_include_directories(zorel_${M_NAME} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_compile_options(zorel_${M_NAME} PRIVATE ${ZOREL_WARNINGS})
  target_link_libraries(zorel_${M_NAME} PUBLIC ${M_DEPS})
  if(ZOREL_PCH)
    target_precompile_headers(zorel_${M_NAME} PRIVATE ${ZOREL_PCH_HEADERS})
  endif()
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
  if(ZOREL_PCH)
    target_precompile_headers(${T_NAME}_test PRIVATE ${ZOREL_PCH_HEADERS} <gtest/gtest.h> <gmock/gmock.h>)
  endif()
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

# zorel_ui_pch(<target>): the window libraries' precompiled headers (see ZOREL_PCH).
function(zorel_ui_pch target)
endfunction()
