# Helpers shared by the folder CMakeLists files.

# vxi_library(<name> [DEPS <targets...>] [SOURCES <extra files...>])
# A static library of the .cpp/.c files directly in the calling folder. Sub-folders
# with their own CMakeLists.txt build their own libraries.
function(vxi_library name)
  cmake_parse_arguments(A "" "" "DEPS;SOURCES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  add_library(${name} STATIC ${srcs} ${A_SOURCES})
  target_link_libraries(${name} PUBLIC ${A_DEPS})
endfunction()

# vxi_test(<name> [DEPS <targets...>] [SOURCES <extra files...>] [TIMEOUT <s>])
# A GoogleTest executable of the .cpp files directly in the calling folder, run by
# ctest under Wine as one process. The test support library supplies main().
function(vxi_test name)
  cmake_parse_arguments(A "" "TIMEOUT" "DEPS;SOURCES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${name} ${srcs} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE vxi_testsupport ${A_DEPS} gmock gtest)
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 600)
  endif()
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1
           WORKING_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${A_TIMEOUT}
    ENVIRONMENT "WINEPREFIX=${VXI_WINEPREFIX};WINEARCH=win64;WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=;VXI_ISOLATE=${name};VXI_BIN_DIR=${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
endfunction()

# vxi_shared(<name> OUTPUT <file name> DEF <.def file> [DEPS ...] [SOURCES ...])
# A deliverable DLL with exports named by a .def file.
function(vxi_shared name)
  cmake_parse_arguments(A "" "OUTPUT;DEF" "DEPS;SOURCES" ${ARGN})
  add_library(${name} SHARED ${A_SOURCES} ${A_DEF})
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  set_target_properties(${name} PROPERTIES PREFIX "" OUTPUT_NAME ${A_OUTPUT} SUFFIX "")
  if(A_OUTPUT MATCHES "\\.[A-Za-z]+$")
    string(REGEX REPLACE "\\.[A-Za-z]+$" "" base ${A_OUTPUT})
    string(REGEX MATCH "\\.[A-Za-z]+$" ext ${A_OUTPUT})
    set_target_properties(${name} PROPERTIES OUTPUT_NAME ${base} SUFFIX ${ext})
  endif()
endfunction()
