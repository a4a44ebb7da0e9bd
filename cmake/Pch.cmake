# Precompiled headers. Nearly every source includes <windows.h>, whose parsing takes a
# large share of a source's compile time, and a test source spends most of its compile
# time parsing GoogleTest and the C++ library. Two sets are precompiled once per build
# tree: the system set (windows.h and the C headers used most) for every C++ target that
# is not a test, and the test set (the system set, GoogleTest, GoogleMock and the C++
# library headers the tests use most) for the tests. Each source still includes what it
# uses: clang-tidy (scripts/tidy.sh) reads the sources without the precompiled headers,
# so a missing include shows there. VXI_PCH=OFF builds without them.
# The sets are named relative to the checkout (<cmake/pch/...>), so that the header
# CMake generates for them is the same in every clone: the compiler cache then restores
# the same precompiled image, and with it every source that uses it, across clones.
#
# The system set holds no C++ library headers: GCC loses the system-header mark of code
# restored from a precompiled header, and the C++ library's inline code then raises its
# known false -Warray-bounds and -Wstringop warnings in the sources that use it. The
# shipped code keeps those warnings; the tests, which need the C++ library in their set,
# are compiled without them (VXI_TEST_PCH_WARNINGS).
option(VXI_PCH "Precompile <windows.h> and the C headers" ON)
set(VXI_TEST_PCH_WARNINGS -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
# The tests' own sources (and the test set of headers) are compiled at -Og: GCC spends
# about half the time on them at -O1 that -O3 takes, and a tenth less again at -Og (the
# test tree from clean: 2,641 CPU seconds at -O1, 2,506 at -Og); what they check runs in
# the product's libraries, which keep the product's flags. GCC takes a precompiled image
# only with the optimisation it was made with (a mismatch can even crash it), so every
# target that reuses the test set gets the same level.
set(VXI_TEST_OPTIMIZE -Og CACHE STRING "Optimisation of the tests' own sources")

# Every target defined below `dir` that compiles C++ reuses the precompiled headers of
# vxi_test_pch when it is a test (links GoogleTest or the test support library), and is
# then compiled at VXI_TEST_OPTIMIZE, else those of vxi_pch.
function(vxi_reuse_pch dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE)$"
       OR target MATCHES "^vxi_(test_)?pch$")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    get_target_property(links ${target} LINK_LIBRARIES)
    if(NOT sources)
      continue()
    endif()
    if(links MATCHES "(^|;)(gtest|gmock|vxi_testsupport)(;|$)")
      target_compile_options(${target} PRIVATE ${VXI_TEST_OPTIMIZE})
      if(TARGET vxi_test_pch)
        target_precompile_headers(${target} REUSE_FROM vxi_test_pch)
        target_compile_options(${target} PRIVATE ${VXI_TEST_PCH_WARNINGS})
      endif()
    elseif(TARGET vxi_pch)
      target_precompile_headers(${target} REUSE_FROM vxi_pch)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    # GoogleTest's own folder keeps its build as it is.
    if(sub MATCHES "^${CMAKE_SOURCE_DIR}/")
      vxi_reuse_pch(${sub})
    endif()
  endforeach()
endfunction()

function(vxi_finish_targets)
  if(VXI_PCH)
    add_library(vxi_pch STATIC ${CMAKE_SOURCE_DIR}/cmake/pch/Empty.cpp)
    target_precompile_headers(vxi_pch PRIVATE
                              "$<$<COMPILE_LANGUAGE:CXX>:<cmake/pch/SystemHeaders.h$<ANGLE-R>>")
    if(VXI_BUILD_TESTS)
      add_library(vxi_test_pch STATIC ${CMAKE_SOURCE_DIR}/cmake/pch/Empty.cpp)
      target_link_libraries(vxi_test_pch PRIVATE gmock gtest)
      target_compile_options(vxi_test_pch PRIVATE ${VXI_TEST_PCH_WARNINGS} ${VXI_TEST_OPTIMIZE})
      target_precompile_headers(vxi_test_pch PRIVATE
                                "$<$<COMPILE_LANGUAGE:CXX>:<cmake/pch/TestHeaders.h$<ANGLE-R>>")
    endif()
  endif()
  vxi_reuse_pch(${CMAKE_SOURCE_DIR})
endfunction()
