# Precompiled headers. Nearly every source includes <windows.h>, whose parsing takes a
# large share of a source's compile time. It is precompiled once per build tree, with the
# C headers used most, and every C++ target of the project that is not a test reuses it.
# Each source still includes what it uses: clang-tidy (scripts/tidy.sh) reads the sources
# without the precompiled headers, so a missing include shows there. VXI_PCH=OFF builds
# without them.
#
# The set holds no C++ library headers, and the tests (which need GoogleTest's and the
# C++ library's) are left without it: GCC loses the system-header mark of code restored
# from a precompiled header, and the C++ library's inline code then raises its known
# false -Warray-bounds in our sources.
option(VXI_PCH "Precompile <windows.h> and the C headers" ON)

# Every target defined below `dir` that compiles C++ and is not a test (does not link
# GoogleTest) reuses the precompiled headers of vxi_pch.
function(vxi_reuse_pch dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE)$"
       OR target STREQUAL "vxi_pch")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    get_target_property(links ${target} LINK_LIBRARIES)
    if(sources AND NOT links MATCHES "(^|;)(gtest|gmock|vxi_testsupport)(;|$)")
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
                              "$<$<COMPILE_LANGUAGE:CXX>:${CMAKE_SOURCE_DIR}/cmake/pch/SystemHeaders.h>")
    vxi_reuse_pch(${CMAKE_SOURCE_DIR})
  endif()
endfunction()
