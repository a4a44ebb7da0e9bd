# Helpers shared by the folder CMakeLists files.

# Test helpers that several test executables and tools share. Each is compiled once, into
# vxi_testkit (tests/support), which every test executable links; the folders that hold
# them leave them out of their own executables.
set(VXI_TESTKIT_SOURCES
    tests/tools/ToneCheck.cpp tests/tools/PitchMeasure.cpp
    tests/engine/services/EngineFixture.cpp tests/engine/core/TestInstrumentFiles.cpp
    tests/engine/services/loader/FakeClientObjects.cpp tests/fx/convolution/files/IisTestSets.cpp
    tests/fx/convolution/files/PresetTestRecords.cpp)

# vxi_sources(<var> <folders...>)
# The .cpp/.c files directly in the calling folder and in the named sub-folders.
function(vxi_sources var)
  set(patterns ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  foreach(d ${ARGN})
    list(APPEND patterns ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.c)
  endforeach()
  file(GLOB srcs CONFIGURE_DEPENDS ${patterns})
  foreach(kit ${VXI_TESTKIT_SOURCES})
    list(REMOVE_ITEM srcs ${CMAKE_SOURCE_DIR}/${kit})
  endforeach()
  set(${var} ${srcs} PARENT_SCOPE)
endfunction()

# The libraries' sources are compiled in batches of eight, one compiler run each: a
# source's own code is small beside the headers and inline code every run loads again,
# and both trees compile every library (half the build's time on two cores). Sources
# with options of their own (the AVX2 forms) are compiled alone. A name at file scope,
# even in an anonymous namespace, is then shared with the other sources of its batch:
# two sources of a library may not define the same one.
option(VXI_UNITY "Compile each library's sources in batches" ON)
set(VXI_UNITY_BATCH 8 CACHE STRING "Sources per batch of a library")

# vxi_library(<name> [UNBATCHED] [DEPS <targets...>] [SOURCES <extra files...>] [FOLDERS <sub-folders...>]
#             [ALONE <sources...>])
# A static library of the .cpp/.c files directly in the calling folder and in the
# sub-folders named by FOLDERS. Sub-folders with their own CMakeLists.txt build their
# own libraries. UNBATCHED keeps one object a source: for a library that several
# binaries link only in part (a binary takes from it just the objects it needs, so a
# batch would bring in another binary's classes and exports). ALONE keeps just the named
# sources (relative to the calling folder) one object each: those that define what a
# binary exports, so that each binary still exports only what it links.
function(vxi_library name)
  cmake_parse_arguments(A "UNBATCHED" "" "DEPS;SOURCES;FOLDERS;ALONE" ${ARGN})
  vxi_sources(srcs ${A_FOLDERS})
  add_library(${name} STATIC ${srcs} ${A_SOURCES})
  target_link_libraries(${name} PUBLIC ${A_DEPS})
  foreach(alone ${A_ALONE})
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${alone})
      message(FATAL_ERROR "vxi_library(${name}): no source ${alone} to keep alone")
    endif()
  endforeach()
  if(A_ALONE)
    set_source_files_properties(${A_ALONE} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
  # Test support is batched as the test programs are (a program then takes whole batches
  # of it, each a compiler run instead of one a source); the source that holds the
  # tests' main() stays alone (ALONE), as the tools that link the support have mains of
  # their own.
  if(CMAKE_CURRENT_SOURCE_DIR MATCHES "^${CMAKE_SOURCE_DIR}/tests(/|$)")
    if(NOT A_UNBATCHED)
      vxi_test_batches(${name})
    endif()
  elseif(VXI_UNITY AND NOT A_UNBATCHED)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VXI_UNITY_BATCH})
  endif()
endfunction()

# vxi_avx2_sources(<files...>)
# Sources of the calling folder compiled for AVX2 and FMA: the wider forms of the hot
# kernels, entered only where the processor runs them (utils/SimdLevel.h). They include
# no header with inline code of their own, so that nothing compiled for AVX2 is shared
# with code compiled for SSE2; the precompiled headers (built for SSE2) are left out of
# them. The assembler turns every aligned vector move into an unaligned one, so that a
# 32-byte spill can never fault on a stack the compiler failed to realign.
function(vxi_avx2_sources)
  set_source_files_properties(${ARGN} DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} PROPERTIES
    COMPILE_OPTIONS "-mavx2;-mfma;-Wa,-muse-unaligned-vector-move" SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# Wine's own messages are off in the tests but for its diagnostics to users: a thread that
# cannot open its X display, say, ends the program at once with status 1, and that line
# is then the only word of why.
set(VXI_WINEDEBUG "-all,err+winediag")

# The test executables that take longest, longest first (see vxi_test).
set(VXI_LONG_TESTS e2e_tests fx_convolution_tests engine_core_stream_tests
                   engine_core_voice_tests tools_tests ui_toolkit_tests host_tests plugin_tests)

# The editor and window test programs run with freed-memory poisoning on (VXI_POISON=1,
# see tests/support/FreedMemoryQuarantine.h): a use of a freed window or editor object
# then fails in the test that makes it. Named by pattern, so that a program added to or
# renamed within these families keeps it.
set(VXI_POISONED_TESTS "^(ui_|e2e_editor_|fx_convolution_editor_|plugin_dialogs_|platform_mfc_|tools_editor_soak_)")

# Sixteen sources a batch: the tests' own objects took 650 CPU seconds from clean in
# batches of eight, about 500 in batches of sixteen. No two sources of a test executable
# share a name at file scope, so any size compiles; a larger one would make each compiler
# run bigger still (about 0.8 GB for a batch of eight) on a machine compiling eight at once.
option(VXI_TEST_UNITY "Compile each test executable's sources in batches" ON)
set(VXI_TEST_UNITY_BATCH 16 CACHE STRING "Sources per batch of a test executable")

# vxi_test_batches(<target>)
# Compiles a target of test code (a test executable, the test support, a tool built on
# it) in the test executables' batches, when VXI_TEST_UNITY is on.
function(vxi_test_batches target)
  if(VXI_TEST_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VXI_TEST_UNITY_BATCH})
  endif()
endfunction()

# vxi_test(<name> [DEPS <targets...>] [SOURCES <extra files...>] [FOLDERS <sub-folders...>]
#          [TIMEOUT <s>] [SHARDS <n>] [COST <c>])
# A GoogleTest executable of the .cpp files directly in the calling folder and in the
# sub-folders named by FOLDERS, run by ctest under Wine as one process. The test support
# library supplies main(). SHARDS splits a long executable's tests between n processes
# (GoogleTest's own sharding: every n-th test, whatever fixture or file it is in), run as
# the tests <name>, <name>_shard2, ... so that they run side by side and each needs at most
# a quarter of its limit on a busy two-core machine (scripts/test.sh names the entries
# nearest their limits at the end of each run). COST orders every shard as ctest's COST
# does (VXI_LONG_TESTS gives the usual order).
function(vxi_test name)
  cmake_parse_arguments(A "" "TIMEOUT;SHARDS;COST" "DEPS;SOURCES;FOLDERS" ${ARGN})
  vxi_sources(srcs ${A_FOLDERS})
  add_executable(${name} ${srcs} ${A_SOURCES})
  # Operator new and delete that poison freed blocks when VXI_POISON=1 (see
  # tests/support/FreedMemoryQuarantine.h); plain malloc and free without it.
  target_link_libraries(${name} PRIVATE vxi_poison_new vxi_testsupport vxi_testkit ${A_DEPS} gmock gtest)
  add_dependencies(${name} vxi_test_endwatch)
  # A test source spends about two seconds of a two-core machine's time loading the
  # precompiled test headers before its own first line; compiling the sources of a test
  # executable in batches loads them once per batch. Names at file scope (anonymous
  # namespaces, statics) must therefore differ between the sources of one executable: a
  # source whose names meet another's keeps them in a namespace of its own. GCC takes a
  # source included into a batch for a header, and so a test fixture's class in an
  # anonymous namespace for one that a header would share between sources (the warning
  # is off for the batches); and the C++ library's string code, inlined deeper in a
  # batch, raises GCC's known false -Wrestrict as it does -Warray-bounds (see Pch.cmake).
  vxi_test_batches(${name})
  if(VXI_TEST_UNITY)
    target_compile_options(${name} PRIVATE -Wno-subobject-linkage -Wno-restrict)
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 600)
  endif()
  if(NOT A_SHARDS)
    set(A_SHARDS 1)
  endif()
  # The executable names a hanging test itself shortly before ctest's limit (TestMain.cpp).
  math(EXPR deadline "${A_TIMEOUT} - 30")
  set(poison_env "")
  if(name MATCHES "${VXI_POISONED_TESTS}")
    set(poison_env ";VXI_POISON=1")
  endif()
  math(EXPR last_shard "${A_SHARDS} - 1")
  foreach(shard RANGE ${last_shard})
    set(test ${name})
    set(shard_env "")
    if(A_SHARDS GREATER 1)
      if(shard GREATER 0)
        math(EXPR number "${shard} + 1")
        set(test ${name}_shard${number})
      endif()
      set(shard_env ";GTEST_TOTAL_SHARDS=${A_SHARDS};GTEST_SHARD_INDEX=${shard}")
    endif()
    add_test(NAME ${test} COMMAND ${name} --gtest_brief=1
             WORKING_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
    # The longest test executables start first, so that on a machine with few cores the
    # run does not end waiting for one of them alone (ctest orders by COST until it has
    # timings of its own).
    list(FIND VXI_LONG_TESTS ${name} rank)
    if(rank GREATER_EQUAL 0)
      list(LENGTH VXI_LONG_TESTS count)
      math(EXPR cost "100 * (${count} - ${rank})")
      set_tests_properties(${test} PROPERTIES COST ${cost})
    endif()
    if(A_COST)
      set_tests_properties(${test} PROPERTIES COST ${A_COST})
    endif()
    # Each shard has its own isolated Wine prefix and X server (scripts/wine-run).
    set_tests_properties(${test} PROPERTIES
      TIMEOUT ${A_TIMEOUT}
      ENVIRONMENT "WINEPREFIX=${VXI_WINEPREFIX};WINEARCH=win64;WINEDEBUG=${VXI_WINEDEBUG};WINEDLLOVERRIDES=mscoree,mshtml=;VXI_ISOLATE=${test};VXI_BIN_DIR=${CMAKE_RUNTIME_OUTPUT_DIRECTORY};VXI_TEST_DEADLINE=${deadline}${shard_env}${poison_env}")
  endforeach()
endfunction()

# vxi_test_alone(<name> <filter>): the tests of <name> that the gtest filter names run as
# an entry of their own with nothing beside it, and the other entries of <name> leave them
# out. These tests put pictures of the product's own names beside the program for a
# moment, and a plug-in loaded by a test running at the same time would take them.
function(vxi_test_alone name filter)
  get_property(entries DIRECTORY PROPERTY TESTS)
  foreach(entry ${entries})
    if(entry STREQUAL name OR entry MATCHES "^${name}_shard[0-9]+$")
      set_property(TEST ${entry} APPEND PROPERTY ENVIRONMENT "GTEST_FILTER=-${filter}")
    endif()
  endforeach()
  get_test_property(${name} ENVIRONMENT env)
  list(FILTER env EXCLUDE REGEX "^(GTEST_|VXI_ISOLATE=)")
  add_test(NAME ${name}_alone COMMAND ${name} --gtest_brief=1 --gtest_filter=${filter}
           WORKING_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
  set_tests_properties(${name}_alone PROPERTIES RUN_SERIAL TRUE TIMEOUT 600
                       ENVIRONMENT "${env};VXI_ISOLATE=${name}_alone")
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

# The toolkit's pictures: drawn at build time by resources/art/make_art.py into
# VXI_ART_DIR (the target toolkit_art, defined with the toolkit), with a resource script
# that names them "RES\\PNGS\\<FILE NAME IN CAPITALS>".
set(VXI_ART_DIR ${CMAKE_BINARY_DIR}/art)

# vxi_toolkit_art(<target> [RC <resource script>])
# Compiles the pictures into the target's resources. Every binary that carries the
# toolkit calls this: its images, resource module name and colour scheme are its own
# (the toolkit's class-wide state is plain statics of the static library). RC names a
# script of the target's own that #includes "toolkit_art.rc" instead of the bare list.
function(vxi_toolkit_art target)
  cmake_parse_arguments(A "" "RC" "" ${ARGN})
  set(rc ${VXI_ART_DIR}/toolkit_art.rc)
  if(A_RC)
    set(rc ${A_RC})
  endif()
  target_sources(${target} PRIVATE ${rc})
  set_source_files_properties(${rc} TARGET_DIRECTORY ${target} PROPERTIES
    OBJECT_DEPENDS ${VXI_ART_DIR}/toolkit_art.rc)
  target_include_directories(${target} PRIVATE ${VXI_ART_DIR})
  add_dependencies(${target} toolkit_art)
endfunction()

# The convolution effect's coefficient tables: computed at build time by
# resources/coeffs/make_coeffs.py into VXI_COEFFS_DIR (the target vp_coeffs, defined with
# the effect), with a resource script naming them.
set(VXI_COEFFS_DIR ${CMAKE_BINARY_DIR}/coeffs)

# vxi_convolution_coeffs(<target>): compiles the tables into the target's resources;
# every module that runs the convolution effect carries them.
function(vxi_convolution_coeffs target)
  set(rc ${VXI_COEFFS_DIR}/vp_coeffs.rc)
  target_sources(${target} PRIVATE ${rc})
  set_source_files_properties(${rc} TARGET_DIRECTORY ${target} PROPERTIES GENERATED TRUE
    OBJECT_DEPENDS "${VXI_COEFFS_DIR}/Coeffs1019.bin;${VXI_COEFFS_DIR}/Coeffs1020.bin")
  target_include_directories(${target} PRIVATE ${VXI_COEFFS_DIR})
  add_dependencies(${target} vp_coeffs)
endfunction()

# The editor's bitmaps and dialog templates: drawn at build time by
# resources/editor/make_editor_art.py into VXI_EDITOR_ART_DIR (the target editor_art,
# defined with the editor) with a resource script that names them.
set(VXI_EDITOR_ART_DIR ${CMAKE_BINARY_DIR}/editor_art)

# vxi_editor_art(<target> [RC <resource script>]): compiles them into the target's
# resources. RC names a script of the target's own that #includes "editor_art.rc" (and
# is compiled by other means, such as vxi_toolkit_art's RC) instead of the bare list.
function(vxi_editor_art target)
  cmake_parse_arguments(A "" "RC" "" ${ARGN})
  set(rc ${VXI_EDITOR_ART_DIR}/editor_art.rc)
  if(A_RC)
    set_property(SOURCE ${A_RC} TARGET_DIRECTORY ${target} APPEND PROPERTY
      OBJECT_DEPENDS ${rc} ${CMAKE_SOURCE_DIR}/resources/editor/EditorDialogs.rc
                     ${CMAKE_SOURCE_DIR}/resources/editor/PerformanceDialogs.rc
                     ${CMAKE_SOURCE_DIR}/resources/editor/ConvolutionDialogs.rc)
  else()
    target_sources(${target} PRIVATE ${rc})
    set_source_files_properties(${rc} TARGET_DIRECTORY ${target} PROPERTIES GENERATED TRUE
      OBJECT_DEPENDS "${CMAKE_SOURCE_DIR}/resources/editor/EditorDialogs.rc;${CMAKE_SOURCE_DIR}/resources/editor/PerformanceDialogs.rc;${CMAKE_SOURCE_DIR}/resources/editor/ConvolutionDialogs.rc")
  endif()
  target_include_directories(${target} PRIVATE ${VXI_EDITOR_ART_DIR} ${CMAKE_SOURCE_DIR}/resources/editor)
  add_dependencies(${target} editor_art)
endfunction()
