# Precompiled headers and the tests' optimisation. Nearly every source includes
# <windows.h>, and every test source GoogleTest too; parsing them takes a large share of a
# source's compile time. One header set is precompiled once per build tree and every C++
# target of the project reuses it: the test executables (and their support libraries) the
# set with GoogleTest, everything else the plain set. Each source still includes what it
# uses: clang-tidy (scripts/tidy.sh) reads the sources without the precompiled headers,
# so a missing include shows there. VXI_PCH=OFF builds without them.
#
# The test code itself is compiled at -O1: it is not shipped, it only drives the
# libraries, which every target compiles as they ship (-O3), and -O3 costs a test source
# more time than it saves its run.
option(VXI_PCH "Precompile the system and GoogleTest headers" ON)
set(VXI_TEST_OPTIMIZE -O1)

# The two sets are cmake/pch/SystemHeaders.h and cmake/pch/TestHeaders.h.
function(vxi_pch_target name header)
  add_library(${name} STATIC ${CMAKE_SOURCE_DIR}/cmake/pch/Empty.cpp)
  target_precompile_headers(${name} PRIVATE
                            "$<$<COMPILE_LANGUAGE:CXX>:${CMAKE_SOURCE_DIR}/cmake/pch/${header}>")
endfunction()

# Every target defined below `dir` that compiles C++ and links GoogleTest is a test
# target: compiled at the tests' optimisation and with the test header set; every other
# C++ target reuses the plain set.
function(vxi_setup_targets dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE)$"
       OR target MATCHES "^vxi_(test_)?pch$")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    if(NOT sources)
      continue()
    endif()
    get_target_property(links ${target} LINK_LIBRARIES)
    if(links MATCHES "(^|;)(gtest|gmock|vxi_testsupport)(;|$)")
      target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${VXI_TEST_OPTIMIZE}>)
      if(VXI_PCH)
        target_precompile_headers(${target} REUSE_FROM vxi_test_pch)
      endif()
    elseif(VXI_PCH)
      target_precompile_headers(${target} REUSE_FROM vxi_pch)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    # GoogleTest's own folder keeps its build as it is.
    if(sub MATCHES "^${CMAKE_SOURCE_DIR}/")
      vxi_setup_targets(${sub})
    endif()
  endforeach()
endfunction()

function(vxi_finish_targets)
  if(VXI_PCH)
    vxi_pch_target(vxi_pch SystemHeaders.h)
    if(VXI_BUILD_TESTS)
      vxi_pch_target(vxi_test_pch TestHeaders.h)
      target_link_libraries(vxi_test_pch PRIVATE gtest)
      target_compile_options(vxi_test_pch PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${VXI_TEST_OPTIMIZE}>)
    endif()
  endif()
  vxi_setup_targets(${CMAKE_SOURCE_DIR})
endfunction()
