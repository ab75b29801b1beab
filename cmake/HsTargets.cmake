# Target helpers. Every target of the tree is declared through one of these,
# so warnings, visibility, output folders and precompiled headers stay uniform.
#
#   hs_add_library(NAME SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...] [INCLUDES ...] [SHARED_DEFAULT|HEADERS_ONLY])
#       a static shared-code library (or, with SHARED_DEFAULT, a shared library
#       with default visibility such as `platform`; with HEADERS_ONLY, interface
#       headers alone, so that a library using only the interfaces of another
#       declares that use without linking its code)
#   hs_add_deliverable(NAME SOURCES ... [LIBS ...])   a shared library <Name>.so, hidden visibility
#   hs_add_module(NAME SOURCES ... [LIBS ...])        an administration module <Name>.so
#   hs_add_program(NAME SOURCES ... [LIBS ...])       a program in build/bin
#   hs_add_test(NAME SOURCES ... [LIBS ...] [GUI] [LABELS ...] [ENV ...])  a GoogleTest binary run by CTest
#
# Programs, modules and deliverable libraries also join the `deliverables`
# target, which builds what users run without the tests.
#   hs_add_bench(NAME SOURCES ... [LIBS ...])         a Google Benchmark binary
#   hs_add_subfolders(DIR)                            adds each folder below DIR that has a CMakeLists.txt
#   hs_add_fuzz(NAME SOURCES ... [LIBS ...])          a libFuzzer target with its seed corpus in
#       fuzz/corpus/NAME; the ordinary build replays the corpus as the test NAME_corpus

set(HS_BIN_DIR ${CMAKE_BINARY_DIR}/bin)
set(HS_TEST_BIN_DIR ${CMAKE_BINARY_DIR}/tests)
file(MAKE_DIRECTORY ${HS_BIN_DIR} ${HS_TEST_BIN_DIR})

# Links with mold where a version of 2.4.0 or later is installed: a clean
# build links a few hundred programs and shared objects, and the default
# linker spends minutes of it. An older mold (Debian 12 packages 1.10.1)
# starts the GNU_RELRO range at .tbss, which can fall in a page no LOAD
# segment maps; the loader then refuses the file ("cannot apply additional
# memory protection after relocation"), and whether it does depends on the
# sizes linked, and so on the checkout's path compiled into the programs.
# Such a mold is left alone and the default linker links. The test run
# checks the program headers of everything built (scripts/check-relro.py).
# HS_LINKER=default keeps the default linker.
set(HS_LINKER mold CACHE STRING "Linker to use where a sound version is installed (mold or default)")
set(HS_HAVE_MOLD FALSE)
if(HS_LINKER STREQUAL "mold")
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -fuse-ld=mold -Wl,--version
    OUTPUT_VARIABLE _hs_mold_says ERROR_QUIET RESULT_VARIABLE _hs_mold_status)
  if(_hs_mold_status EQUAL 0 AND _hs_mold_says MATCHES "mold ([0-9]+\\.[0-9]+(\\.[0-9]+)?)")
    if(CMAKE_MATCH_1 VERSION_GREATER_EQUAL 2.4.0)
      set(HS_HAVE_MOLD TRUE)
    else()
      message(STATUS "mold ${CMAKE_MATCH_1} places GNU_RELRO where the loader may refuse it "
        "(fixed in 2.4.0): linking with the default linker")
    endif()
  endif()
endif()
if(HS_HAVE_MOLD)
  add_link_options(-fuse-ld=mold)
  # The default linker gathers the objects' start-up code (.text.startup:
  # the constructors of static objects) and their cold code (.text.unlikely)
  # each in one place; mold merges them into .text in object order unless
  # told to keep them apart. Gathered, the start-up code of a module's
  # objects shares a page or two instead of touching one page per object:
  # about 120 fewer page faults in a start of the administration program.
  add_link_options(LINKER:-z,keep-text-section-prefix)
  set(HS_LINK_FLAGS -fuse-ld=mold)
else()
  set(HS_LINK_FLAGS "")
endif()

set(HS_STRICT_DEFINES
  QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_FOREACH QT_USE_QSTRINGBUILDER
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT QT_DISABLE_DEPRECATED_BEFORE=0x060400)

# One precompiled header target that the others reuse.
set(HS_PCH_HEADERS
  <QtCore/QString> <QtCore/QByteArray> <QtCore/QList> <QtCore/QHash> <QtCore/QMap>
  <QtCore/QObject> <QtCore/QVariant> <QtCore/QStringList>
  <memory> <vector> <string> <functional> <atomic> <mutex> <cstdint> <optional>)

# Test code (test programs, the helper libraries and programs below a tests/
# folder) is compiled at -O1, and test programs as unity
# batches of a few files: a clean build on a small CI machine spends much of
# its time optimising test code whose speed hardly matters, and parsing the
# same test headers once per file. -O1 keeps __OPTIMIZE__ defined, so the
# shared precompiled headers stay usable. HS_UNITY_TESTS=OFF compiles each
# test file on its own (a clash between two files of one batch shows as a
# redefinition).
option(HS_UNITY_TESTS "Compile test programs as unity batches" ON)
# The program's own libraries, modules and programs are compiled as unity
# batches too (HS_UNITY=OFF compiles each file on its own, which is quicker
# when one file is edited again and again). A file whose names clash with a
# neighbour's in a batch shows as a redefinition; rename the helper, since
# both files are one library's code.
option(HS_UNITY "Compile the program's libraries as unity batches" ON)
function(_hs_unity target size)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${size})
  # In a batch, a source file is an included file, and GCC then warns on a
  # type of an unnamed namespace used by a class of another file.
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
endfunction()

function(_hs_test_code target)
  if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo)$")
    target_compile_options(${target} PRIVATE -O1)
  endif()
endfunction()

function(_hs_common target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  if(HS_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  target_compile_definitions(${target} PRIVATE ${HS_STRICT_DEFINES})
  if(HS_SANITIZE OR HS_FUZZ)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
  if(HS_FUZZ)
    # Coverage for the fuzzer in every library; only the targets link its main.
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endfunction()

# Shared objects refuse undefined symbols, so a missing library shows at link
# time. clang's sanitizer runtimes are linked into the executable only and
# leave a shared object's sanitizer calls undefined until then, so that build
# goes without the check.
function(_hs_no_undefined target)
  if(NOT ((HS_SANITIZE OR HS_FUZZ) AND CMAKE_CXX_COMPILER_ID MATCHES "Clang"))
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
  # A shared object's calls of its own exported functions are bound when it
  # is linked, not looked up by the dynamic linker at every start: no other
  # object replaces our functions (data keeps the usual binding).
  target_link_options(${target} PRIVATE -Wl,-Bsymbolic-functions)
endfunction()

# The precompiled headers hold the Qt Core and standard headers; those of the
# targets that compile against Qt Widgets hold the common widget headers too.
set(HS_PCH_WIDGET_HEADERS <QtWidgets/QWidget> <QtWidgets/QDialog> <QtWidgets/QLayout> <QtGui/QPainter>)

# Whether the compile of a target sees Qt Widgets: Qt6::Widgets among what it
# links, or among the usage requirements those pass on (what a static library
# links only for linking, $<LINK_ONLY:...>, passes nothing to the compile).
function(_hs_usage_has_widgets out lib depth)
  set(found OFF)
  if(lib STREQUAL "Qt6::Widgets")
    set(found ON)
  elseif(TARGET ${lib} AND NOT lib MATCHES "^Qt6::|::" AND depth LESS 8)
    get_target_property(ilibs ${lib} INTERFACE_LINK_LIBRARIES)
    foreach(item IN LISTS ilibs)
      if(item AND NOT item MATCHES "^\\$<LINK_ONLY:")
        math(EXPR next "${depth} + 1")
        _hs_usage_has_widgets(sub ${item} ${next})
        if(sub)
          set(found ON)
          break()
        endif()
      endif()
    endforeach()
  endif()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(_hs_compiles_widgets out target)
  set(found OFF)
  get_target_property(libs ${target} LINK_LIBRARIES)
  foreach(lib IN LISTS libs)
    if(lib)
      _hs_usage_has_widgets(sub ${lib} 0)
      if(sub)
        set(found ON)
        break()
      endif()
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(_hs_pch target)
  set_property(GLOBAL APPEND PROPERTY HS_PCH_TARGETS ${target})
endfunction()

# A target none of whose files declares a meta-object class or includes a
# moc output needs no moc step: without it, the target has no autogen step
# and no collected moc file to compile (about a second each for a hundred
# tests, fuzz targets and benchmarks). The files scanned are the target's
# sources and the header beside each source, as the moc step scans them.
function(_hs_automoc_only_if_needed target)
  get_target_property(automoc ${target} AUTOMOC)
  if(NOT automoc)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(srcdir ${target} SOURCE_DIR)
  foreach(source IN LISTS sources)
    if(source MATCHES "^\\$<")
      return()
    endif()
    if(NOT IS_ABSOLUTE "${source}")
      set(source ${srcdir}/${source})
    endif()
    get_filename_component(dir "${source}" DIRECTORY)
    get_filename_component(stem "${source}" NAME_WE)
    foreach(file IN ITEMS "${source}" "${dir}/${stem}.h")
      if(EXISTS "${file}" AND NOT IS_DIRECTORY "${file}")
        file(STRINGS "${file}" hits LIMIT_COUNT 1
          REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE|Q_PLUGIN_METADATA|#include *[\"<][^\">]*moc")
        if(hits)
          return()
        endif()
      elseif(NOT EXISTS "${file}" AND file STREQUAL source)
        # A generated source: its content is not known yet.
        return()
      endif()
    endforeach()
  endforeach()
  set_target_properties(${target} PROPERTIES AUTOMOC OFF)
endfunction()

# Precompiled headers are made once per kind of target and reused by every
# target of that kind: a precompiled header is large (over 100 MB) and slow
# to make, and a tree of a hundred targets would make one each. The kinds
# differ in what the compiler checks before it uses a precompiled header:
# the widget headers, and the default visibility of the shared objects. The
# host of a kind holds only the definitions every target of the kind has;
# a target's further definitions are not used by these headers. A header
# that could not be used would stop the build (-Winvalid-pch with -Werror).
function(hs_share_precompiled_headers)
  get_property(targets GLOBAL PROPERTY HS_PCH_TARGETS)
  set(source ${CMAKE_BINARY_DIR}/hs_pch_host.cpp)
  if(NOT EXISTS ${source})
    file(WRITE ${source} "// Compiles the shared precompiled header of its kind.\n")
  endif()
  foreach(target IN LISTS targets)
    _hs_compiles_widgets(widgets ${target})
    get_target_property(visibility ${target} CXX_VISIBILITY_PRESET)
    set(host hs_pch)
    if(widgets)
      string(APPEND host _widgets)
    else()
      string(APPEND host _core)
    endif()
    if(visibility STREQUAL "hidden")
      string(APPEND host _hidden)
    endif()
    if(NOT TARGET ${host})
      add_library(${host} OBJECT ${source})
      set_target_properties(${host} PROPERTIES POSITION_INDEPENDENT_CODE ON)
      if(visibility STREQUAL "hidden")
        set_target_properties(${host} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
      endif()
      if(widgets)
        target_link_libraries(${host} PRIVATE Qt6::Widgets Qt6::Gui Qt6::Core)
        target_precompile_headers(${host} PRIVATE ${HS_PCH_HEADERS} ${HS_PCH_WIDGET_HEADERS})
      else()
        target_link_libraries(${host} PRIVATE Qt6::Core)
        target_precompile_headers(${host} PRIVATE ${HS_PCH_HEADERS})
      endif()
      _hs_common(${host})
    endif()
    target_precompile_headers(${target} REUSE_FROM ${host})
    _hs_automoc_only_if_needed(${target})
    # The sources include their own moc output, so a target's collected moc
    # file is nearly always empty; loading the precompiled header (over
    # 100 MB) for it would cost seconds for each of hundreds of targets.
    get_target_property(automoc ${target} AUTOMOC)
    if(automoc)
      get_target_property(bindir ${target} BINARY_DIR)
      set_source_files_properties(${bindir}/${target}_autogen/mocs_compilation.cpp
        TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
endfunction()

set(_hs_lib_opts SHARED_DEFAULT HEADERS_ONLY NO_PCH)
set(_hs_lib_multi SOURCES PUBLIC_LIBS PRIVATE_LIBS INCLUDES PRIVATE_INCLUDES DEFINES)

function(hs_add_library name)
  cmake_parse_arguments(A "${_hs_lib_opts}" "" "${_hs_lib_multi}" ${ARGN})
  if(A_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "hs_add_library(${name}): unknown arguments ${A_UNPARSED_ARGUMENTS}")
  endif()
  if(A_HEADERS_ONLY)
    add_library(${name} INTERFACE ${A_SOURCES})
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${A_PUBLIC_LIBS})
    return()
  endif()
  if(A_SHARED_DEFAULT)
    add_library(${name} SHARED ${A_SOURCES})
    set_target_properties(${name} PROPERTIES
      LIBRARY_OUTPUT_DIRECTORY ${HS_BIN_DIR}
      BUILD_RPATH "$ORIGIN"
      INSTALL_RPATH "$ORIGIN")
    _hs_no_undefined(${name})
    set_property(GLOBAL APPEND PROPERTY HS_SHARED_OBJECTS ${name})
  else()
    add_library(${name} STATIC ${A_SOURCES})
  endif()
  if(A_INCLUDES)
    target_include_directories(${name} PUBLIC ${A_INCLUDES})
  else()
    # Headers are included by their path from the top of the tree:
    # "platform/hresult.h", "shared/infra/errlog.h", "outside/querion/spmgr.h".
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  endif()
  if(A_PRIVATE_INCLUDES)
    target_include_directories(${name} PRIVATE ${A_PRIVATE_INCLUDES})
  endif()
  target_link_libraries(${name} PUBLIC ${A_PUBLIC_LIBS} PRIVATE ${A_PRIVATE_LIBS})
  if(A_DEFINES)
    target_compile_definitions(${name} PUBLIC ${A_DEFINES})
  endif()
  _hs_common(${name})
  if(CMAKE_CURRENT_SOURCE_DIR MATCHES "/tests(/|$)")
    _hs_test_code(${name})
  elseif(HS_UNITY)
    _hs_unity(${name} 8)
  endif()
  if(NOT A_NO_PCH)
    _hs_pch(${name})
  endif()
endfunction()

# Programs and libraries users run join the `deliverables` target; fixtures and
# helpers declared below a tests/ folder do not.
function(_hs_add_deliverable_target name)
  if(NOT CMAKE_CURRENT_SOURCE_DIR MATCHES "/tests(/|$)")
    set_property(GLOBAL APPEND PROPERTY HS_DELIVERABLES ${name})
  endif()
endfunction()

function(_hs_shared_object name kind)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;PRIVATE_INCLUDES" ${ARGN})
  if(A_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "${kind}(${name}): unknown arguments ${A_UNPARSED_ARGUMENTS}")
  endif()
  add_library(${name} SHARED ${A_SOURCES})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${HS_BIN_DIR}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    BUILD_RPATH "$ORIGIN"
    INSTALL_RPATH "$ORIGIN")
  _hs_no_undefined(${name})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  if(A_PRIVATE_INCLUDES)
    target_include_directories(${name} PRIVATE ${A_PRIVATE_INCLUDES})
  endif()
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  _hs_common(${name})
  if(HS_UNITY)
    _hs_unity(${name} 8)
  endif()
  _hs_pch(${name})
  _hs_add_deliverable_target(${name})
  set_property(GLOBAL APPEND PROPERTY HS_SHARED_OBJECTS ${name})
endfunction()

function(hs_add_deliverable name)
  _hs_shared_object(${name} hs_add_deliverable ${ARGN})
endfunction()

function(hs_add_module name)
  _hs_shared_object(${name} hs_add_module ${ARGN})
  set_property(GLOBAL APPEND PROPERTY HS_MODULES ${name})
endfunction()

function(hs_add_program name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;PRIVATE_INCLUDES" ${ARGN})
  if(A_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "hs_add_program(${name}): unknown arguments ${A_UNPARSED_ARGUMENTS}")
  endif()
  add_executable(${name} ${A_SOURCES})
  _hs_add_deliverable_target(${name})
  set_target_properties(${name} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${HS_BIN_DIR}
    BUILD_RPATH "$ORIGIN"
    INSTALL_RPATH "$ORIGIN")
  if(A_PRIVATE_INCLUDES)
    target_include_directories(${name} PRIVATE ${A_PRIVATE_INCLUDES})
  endif()
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  _hs_common(${name})
  if(CMAKE_CURRENT_SOURCE_DIR MATCHES "/tests(/|$)")
    _hs_test_code(${name})
  elseif(HS_UNITY)
    _hs_unity(${name} 8)
  endif()
  _hs_pch(${name})
endfunction()

# Tests: one GoogleTest binary per target, registered with CTest under its name.
# GUI tests run on Qt's offscreen platform. Every test gets its own registry
# hives and data folders through the environment, so a run never touches the
# developer's own settings (the test-support main sets them up too).
function(hs_add_test name)
  cmake_parse_arguments(A "GUI;NO_MAIN;NO_UNITY" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV;PRIVATE_INCLUDES;DEFINES" ${ARGN})
  if(A_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "hs_add_test(${name}): unknown arguments ${A_UNPARSED_ARGUMENTS}")
  endif()
  add_executable(${name} ${A_SOURCES})
  set_target_properties(${name} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${HS_TEST_BIN_DIR}
    BUILD_RPATH "${HS_BIN_DIR}")
  if(A_PRIVATE_INCLUDES)
    target_include_directories(${name} PRIVATE ${A_PRIVATE_INCLUDES})
  endif()
  if(A_DEFINES)
    target_compile_definitions(${name} PRIVATE ${A_DEFINES})
  endif()
  # Fixtures live in <folder>/tests/fixtures, whether the test is declared in
  # the folder's own CMakeLists.txt or in its tests/ folder.
  if(CMAKE_CURRENT_SOURCE_DIR MATCHES "/tests$")
    set(fixtures "${CMAKE_CURRENT_SOURCE_DIR}/fixtures")
  else()
    set(fixtures "${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures")
  endif()
  target_compile_definitions(${name} PRIVATE
    HS_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
    HS_TEST_FIXTURES="${fixtures}"
    HS_BIN_DIR="${HS_BIN_DIR}"
    HS_TEST_BIN_DIR="${HS_TEST_BIN_DIR}")
  if(A_NO_MAIN)
    set(main_lib hs_testsupport)
  elseif(A_GUI)
    set(main_lib hs_testsupport_gui_main)
  else()
    set(main_lib hs_testsupport_main)
  endif()
  # The main's object must be pulled in whole from its static library.
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gmock
    "$<LINK_LIBRARY:WHOLE_ARCHIVE,${main_lib}>" Threads::Threads)
  _hs_common(${name})
  _hs_test_code(${name})
  # NO_UNITY: test files whose helpers share names (each file keeps its own).
  if(HS_UNITY_TESTS AND NOT A_NO_UNITY)
    _hs_unity(${name} 6)
  endif()
  _hs_pch(${name})
  add_test(NAME ${name} COMMAND ${name})
  # Each binary lists its skipped tests in the skip folder (testsupport/skips.h).
  set(env "HS_TEST_TMP=${CMAKE_BINARY_DIR}/testtmp/${name}" "HS_TEST_SKIP_DIR=${CMAKE_BINARY_DIR}/testskips")
  if(A_GUI)
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  endif()
  list(APPEND env ${A_ENV})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}")
  if(A_TIMEOUT)
    set(timeout ${A_TIMEOUT})
  else()
    set(timeout 600)
  endif()
  # Under the sanitizers a test runs many times slower.
  if(HS_SANITIZE)
    math(EXPR timeout "${timeout} * 5")
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout})
  if(A_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${A_LABELS}")
  endif()
endfunction()

# Adds every folder directly below `dir` (relative to the current source
# folder) that has a CMakeLists.txt: the test helpers below a tests/ folder,
# the tools, the benchmarks.
function(hs_add_subfolders dir)
  file(GLOB entries LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*)
  foreach(entry IN LISTS entries)
    if(IS_DIRECTORY ${entry} AND EXISTS ${entry}/CMakeLists.txt)
      add_subdirectory(${entry})
    endif()
  endforeach()
endfunction()

function(hs_add_bench name)
  if(NOT HS_BUILD_BENCH OR NOT TARGET benchmark::benchmark)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  if(A_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "hs_add_bench(${name}): unknown arguments ${A_UNPARSED_ARGUMENTS}")
  endif()
  add_executable(${name} ${A_SOURCES})
  set_target_properties(${name} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench
    BUILD_RPATH "${HS_BIN_DIR}")
  target_link_libraries(${name} PRIVATE ${A_LIBS} benchmark::benchmark)
  if(TARGET hs_benchsupport)
    target_link_libraries(${name} PRIVATE hs_benchsupport)
  endif()
  _hs_common(${name})
  _hs_pch(${name})
endfunction()


# --- Checks and link settings applied once every target is declared ---------

# The link items a target names directly (private and interface), with the
# generator expressions the helpers use unwrapped to their target names.
function(_hs_direct_links out target)
  get_target_property(libs ${target} LINK_LIBRARIES)
  get_target_property(ilibs ${target} INTERFACE_LINK_LIBRARIES)
  set(items)
  foreach(lib IN LISTS libs ilibs)
    if(lib MATCHES "^\\$<LINK_ONLY:(.+)>$")
      set(lib "${CMAKE_MATCH_1}")
    elseif(lib MATCHES "^\\$<LINK_LIBRARY:[A-Z_]+,(.+)>$")
      set(lib "${CMAKE_MATCH_1}")
    endif()
    if(lib AND NOT lib MATCHES "NOTFOUND$")
      list(APPEND items "${lib}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES items)
  set(${out} "${items}" PARENT_SCOPE)
endfunction()

# Every item in the link closure of a target: the targets it links, what they
# link, and so on. Imported targets (Qt6::Widgets) appear but are not entered.
function(hs_link_closure out target)
  set(seen)
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue item)
    _hs_direct_links(links ${item})
    foreach(lib IN LISTS links)
      if(NOT lib IN_LIST seen)
        list(APPEND seen ${lib})
        if(TARGET ${lib} AND NOT lib MATCHES "::")
          list(APPEND queue ${lib})
        endif()
      endif()
    endforeach()
  endwhile()
  set(${out} "${seen}" PARENT_SCOPE)
endfunction()

# Configuration fails when one of the given targets would link Qt Widgets,
# directly or through a library it links: these layers stay widget-free.
function(hs_forbid_widgets)
  foreach(target IN LISTS ARGN)
    if(NOT TARGET ${target})
      message(FATAL_ERROR "hs_forbid_widgets: no target ${target}")
    endif()
    hs_link_closure(closure ${target})
    if("Qt6::Widgets" IN_LIST closure)
      # Name the path: the first directly linked item that brings widgets in.
      _hs_direct_links(direct ${target})
      set(via)
      foreach(lib IN LISTS direct)
        if(lib STREQUAL "Qt6::Widgets")
          set(via "${lib}")
          break()
        elseif(TARGET ${lib} AND NOT lib MATCHES "::")
          hs_link_closure(sub ${lib})
          if("Qt6::Widgets" IN_LIST sub)
            set(via "${lib}")
            break()
          endif()
        endif()
      endforeach()
      message(FATAL_ERROR "${target} links Qt Widgets (through ${via}); it must stay widget-free")
    endif()
  endforeach()
endfunction()

# Every shared library (deliverables, modules and shared libraries such as
# wordhall) keeps the symbols of the static shared-code libraries it links to
# itself: each such archive is linked with --exclude-libs, so two shared
# libraries never share that code's static state through symbol
# interposition. A static library declared in the shared library's own
# folder (or below it) holds that library's own code (notepane_core in
# Notepane) and keeps its exports; a module's internal library does not: the
# program reaches a module only through the functions its own sources export
# (plugin.h), and every exported symbol of the module's code would otherwise
# be looked up through all loaded libraries when the module is loaded.
# A manifest of the excluded archives per shared library is written for the
# export check run by the tests.
function(hs_exclude_static_exports)
  get_property(objects GLOBAL PROPERTY HS_SHARED_OBJECTS)
  get_property(modules GLOBAL PROPERTY HS_MODULES)
  set(manifest)
  foreach(target IN LISTS objects)
    get_target_property(own_dir ${target} SOURCE_DIR)
    set(module OFF)
    if(target IN_LIST modules)
      set(module ON)
    endif()
    hs_link_closure(closure ${target})
    set(archives)
    foreach(lib IN LISTS closure)
      if(TARGET ${lib} AND NOT lib MATCHES "::")
        get_target_property(type ${lib} TYPE)
        get_target_property(lib_dir ${lib} SOURCE_DIR)
        string(FIND "${lib_dir}/" "${own_dir}/" at)
        if(type STREQUAL "STATIC_LIBRARY" AND (module OR NOT at EQUAL 0))
          target_link_options(${target} PRIVATE "LINKER:--exclude-libs,$<TARGET_FILE_NAME:${lib}>")
          list(APPEND archives "$<TARGET_FILE:${lib}>")
        endif()
      endif()
    endforeach()
    list(JOIN archives " " archive_text)
    string(APPEND manifest "$<TARGET_FILE:${target}> ${archive_text}\n")
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/hs_static_exports.txt CONTENT "${manifest}")
endfunction()

# Fuzz targets. With HS_FUZZ (a clang build, see scripts/fuzz.sh) NAME is a
# libFuzzer program in build/fuzz. Otherwise NAME runs the target over the
# files given on its command line, and the test NAME_corpus replays its seed
# corpus (fuzz/corpus/NAME) so a regression shows without fuzzing.
set(HS_FUZZ_CORPUS_DIR ${CMAKE_SOURCE_DIR}/fuzz/corpus)
function(hs_add_fuzz name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  if(A_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "hs_add_fuzz(${name}): unknown arguments ${A_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT EXISTS ${HS_FUZZ_CORPUS_DIR}/${name})
    message(FATAL_ERROR "hs_add_fuzz(${name}): no seed corpus in ${HS_FUZZ_CORPUS_DIR}/${name}")
  endif()
  add_executable(${name} ${A_SOURCES})
  set_target_properties(${name} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz
    BUILD_RPATH "${HS_BIN_DIR}")
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_LIBS} Threads::Threads)
  _hs_common(${name})
  _hs_pch(${name})
  if(HS_FUZZ)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    target_link_libraries(${name} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,hs_fuzz_replay>")
    add_test(NAME ${name}_corpus COMMAND ${name} ${HS_FUZZ_CORPUS_DIR}/${name})
    set_tests_properties(${name}_corpus PROPERTIES TIMEOUT 300
      ENVIRONMENT "HS_TEST_TMP=${CMAKE_BINARY_DIR}/testtmp/${name};QT_QPA_PLATFORM=offscreen"
      LABELS fuzz)
  endif()
endfunction()
