# How the project's code is compiled (docs/ARCHITECTURE.md, "The build"):
# debug info and optimisation by kind of code, and paths that keep objects the
# same in every checkout, so the compiler cache shares them.

# Paths written into objects are relative to the build folder, so that two
# checkouts (or a clean clone in CI) compile to the same bytes: the sources as
# seen from the build folder, the build folder itself as ".". A debugger run
# from the build folder finds the sources; from elsewhere, point it there
# (gdb: "directory <build folder>"). The build folder's map comes last: GCC and
# clang apply the last one that matches.
file(RELATIVE_PATH NORVELLE_SOURCE_FROM_BUILD "${PROJECT_BINARY_DIR}" "${PROJECT_SOURCE_DIR}")
if(NORVELLE_SOURCE_FROM_BUILD STREQUAL "")
  set(NORVELLE_SOURCE_FROM_BUILD ".")
endif()
add_compile_options("-fdebug-prefix-map=${PROJECT_SOURCE_DIR}=${NORVELLE_SOURCE_FROM_BUILD}"
                    "-fdebug-prefix-map=${PROJECT_BINARY_DIR}=.")

# GCC collects its garbage once its heap passes 128 MB (its default bound on
# a machine with a few gigabytes), and every collection walks the loaded
# precompiled header too (140-210 MB): most files here passed the bound as
# soon as they started, collecting again and again for nothing. With the
# bound at 1 GB a compile does not collect: 7-13 % less CPU time, about 80 MB
# more memory at the peak of a job (730 MB for the largest test batch).
# The machine code is the same (the debug info's producer line names it).
add_compile_options("$<$<CXX_COMPILER_ID:GNU>:--param=ggc-min-heapsize=1048576>")

# Qt's test library names the test's source and build folders as absolute
# paths in every test's flags (for QFINDTESTDATA, which no test uses), so no
# test object could come from another checkout's cache. They are given
# relative to the folder the tests run in (build/tests) instead.
file(RELATIVE_PATH NORVELLE_TEST_SOURCES_FROM_TEST_RUN "${PROJECT_BINARY_DIR}/tests" "${PROJECT_SOURCE_DIR}/tests")
get_target_property(norvelle_qttest_definitions Qt6::Test INTERFACE_COMPILE_DEFINITIONS)
list(FILTER norvelle_qttest_definitions EXCLUDE REGEX "^QT_TESTCASE_(SOURCE|BUILD)DIR=")
list(APPEND norvelle_qttest_definitions "QT_TESTCASE_BUILDDIR=\".\""
     "QT_TESTCASE_SOURCEDIR=\"${NORVELLE_TEST_SOURCES_FROM_TEST_RUN}\"")
set_target_properties(Qt6::Test PROPERTIES INTERFACE_COMPILE_DEFINITIONS "${norvelle_qttest_definitions}")

# Debug info by kind of code, where the build type has any:
#  - the libraries and the program: line tables and functions (-g1), enough
#    for a backtrace; a full-info build is CMAKE_BUILD_TYPE=Debug;
#  - test code (tests, their helpers and support): neither optimised nor with
#    debug info, unless NORVELLE_DEBUG_INFO_IN_TESTS asks for it; the code it
#    tests is the libraries' own, compiled once with their flags;
#  - benches: optimised as the libraries are, without debug info (their
#    executables are linked without it anyway).
set(NORVELLE_HAS_DEBUG_INFO "$<CONFIG:RelWithDebInfo,Debug>")
function(norvelle_library_code target)
  target_compile_options(${target} PRIVATE "$<$<CONFIG:RelWithDebInfo>:-g1>")
endfunction()

function(norvelle_test_code target)
  if(NORVELLE_DEBUG_INFO_IN_TESTS)
    target_compile_options(${target} PRIVATE -O0 "$<${NORVELLE_HAS_DEBUG_INFO}:-g>")
  else()
    target_compile_options(${target} PRIVATE -O0 -g0)
  endif()
endfunction()

# What every CTest test runs with, whoever starts CTest: the offscreen
# platform, the zone and locale the tests pin, the web engine's flags, and a
# home, settings, data and cache folder of the test's own, so tests running in
# parallel never write the same preference or report files, nor into one
# default projects folder (~/NorvelleProjects, the root of a model with no
# remembered vault); scripts/test empties build/test-home before every run.
function(norvelle_test_environment test_name)
  set(home "${PROJECT_BINARY_DIR}/test-home/${test_name}")
  set_tests_properties(${test_name} PROPERTIES ENVIRONMENT
    "QT_QPA_PLATFORM=offscreen;TZ=Asia/Shanghai;LC_ALL=C.UTF-8;QTWEBENGINE_DISABLE_SANDBOX=1;QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu;HOME=${home}/home;XDG_CONFIG_HOME=${home}/config;XDG_DATA_HOME=${home}/data;XDG_CACHE_HOME=${home}/cache")
endfunction()

function(norvelle_bench_code target)
  if(NOT NORVELLE_DEBUG_INFO_IN_TESTS)
    target_compile_options(${target} PRIVATE -g0)
  endif()
endfunction()

# ---------------------------------------------------------------- precompiled headers
# The Qt and standard headers nearly every file includes, parsed once per
# kind of code instead of in every file. Only these: a project header in a
# precompiled header would let a file compile without including what it uses.
option(NORVELLE_PRECOMPILED_HEADERS "Precompile the common Qt and standard headers" ON)

set(NORVELLE_PCH_CORE
  <algorithm> <array> <atomic> <chrono> <cmath> <functional> <limits> <memory> <optional>
  <tuple> <type_traits> <utility> <vector>
  <QByteArray> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QJsonArray> <QJsonDocument>
  <QJsonObject> <QJsonValue> <QList> <QMap> <QMutex> <QObject> <QPointer> <QRegularExpression>
  <QSet> <QString> <QStringList> <QStringView> <QTimer> <QVarLengthArray>)
set(NORVELLE_PCH_WIDGETS
  <QAction> <QApplication> <QComboBox> <QFrame> <QHBoxLayout> <QLabel> <QLineEdit> <QMenu>
  <QPainter> <QPlainTextEdit> <QPushButton> <QResizeEvent> <QScrollArea> <QToolButton>
  <QVBoxLayout> <QWidget>)
set(NORVELLE_PCH_TEST <QElapsedTimer> <QSignalSpy> <QTemporaryDir> <QTest>)

# `target` precompiles the headers of the given kinds (CORE, WIDGETS, TEST).
# clang writes no time stamp into it, so the compiler cache can keep it.
function(norvelle_precompiled_headers target)
  if(NOT NORVELLE_PRECOMPILED_HEADERS)
    return()
  endif()
  set(headers)
  foreach(kind IN LISTS ARGN)
    list(APPEND headers ${NORVELLE_PCH_${kind}})
  endforeach()
  target_precompile_headers(${target} PRIVATE ${headers})
  target_compile_options(${target} PRIVATE "$<$<CXX_COMPILER_ID:Clang>:SHELL:-Xclang -fno-pch-timestamp>")
endfunction()

# ccache caches a compilation that uses a precompiled header only with these
# sloppiness settings (its manual, "Precompiled headers"). The precompiled
# header comes first, from the command line (-include), so no define in a
# source can change what it holds; the header's own build is cached too, so a
# second checkout gets the same bytes and every file using it is a hit.
if(NORVELLE_PRECOMPILED_HEADERS AND CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache$")
  execute_process(COMMAND "${CMAKE_CXX_COMPILER_LAUNCHER}" -k sloppiness OUTPUT_VARIABLE norvelle_sloppiness
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  string(REPLACE " " "" norvelle_sloppiness "${norvelle_sloppiness}")
  string(REPLACE "," ";" norvelle_sloppiness "${norvelle_sloppiness}")
  list(APPEND norvelle_sloppiness pch_defines time_macros include_file_mtime include_file_ctime)
  list(REMOVE_DUPLICATES norvelle_sloppiness)
  list(JOIN norvelle_sloppiness "," norvelle_sloppiness)
  set(CMAKE_CXX_COMPILER_LAUNCHER env "CCACHE_SLOPPINESS=${norvelle_sloppiness}" "${CMAKE_CXX_COMPILER_LAUNCHER}")
endif()

# `target` uses the precompiled headers of `donor`, whose flags it shares.
function(norvelle_reuse_precompiled_headers target donor)
  if(NORVELLE_PRECOMPILED_HEADERS)
    target_precompile_headers(${target} REUSE_FROM ${donor})
    # A test's or bench's moc output is included by its source, so the file
    # automoc adds is all but empty: loading the header would be its whole cost.
    set_source_files_properties("${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp"
                                PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endif()
endfunction()

# ---------------------------------------------------------------- unity batches
# The libraries compile their sources in batches: the files of one folder, in
# name order, a few at a time, included by a generated file (relative paths,
# so every checkout generates the same file and the compiler cache shares
# it). What one file keeps to itself (an anonymous namespace, `static`,
# namespace-scope constants) then meets what the others of its batch keep;
# cmake/unity_names.py checks before every build that no name is defined
# twice in a batch, nor a file-local function named like a shared one, and
# names the files when one is. A file stands alone when it compiles store
# codecs (NV_JSON_CODEC_INSTANCE: heavy enough on its own), when it opens a
# namespace for the whole file (a `using namespace` other than a literals one,
# which would reach the files after it), or when it has
# SKIP_UNITY_BUILD_INCLUSION set.
option(NORVELLE_UNITY_BUILD "Compile the libraries in batches of sources of one folder" ON)
set(NORVELLE_UNITY_BATCH_FILES 16 CACHE STRING "At most this many sources in one unity batch")
set(NORVELLE_UNITY_BATCH_BYTES 64000 CACHE STRING "At most this many bytes of sources in one unity batch")
find_package(Python3 COMPONENTS Interpreter)

function(norvelle_unity_build target source_root)
  if(NOT NORVELLE_UNITY_BUILD)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  set(folders)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.cpp$")
      continue()
    endif()
    get_source_file_property(standalone "${source}" SKIP_UNITY_BUILD_INCLUSION)
    if(standalone)
      continue()
    endif()
    file(STRINGS "${source}" codec_instances REGEX "^NV_JSON_(CODEC|DECODER|ENCODER)_INSTANCE\\(")
    file(STRINGS "${source}" using_directives REGEX "^using namespace ")
    list(FILTER using_directives EXCLUDE REGEX "[Ll]iterals;")
    if(codec_instances OR using_directives)
      continue()
    endif()
    file(RELATIVE_PATH rel "${source_root}" "${source}")
    get_filename_component(folder "${rel}" DIRECTORY)
    string(MAKE_C_IDENTIFIER "${folder}" key)
    if(NOT DEFINED files_${key})
      list(APPEND folders ${key})
      set(folder_${key} "${folder}")
    endif()
    list(APPEND files_${key} "${rel}")
  endforeach()

  set(unity_dir "${CMAKE_CURRENT_BINARY_DIR}/${target}_unity")
  set(batch_lines)
  set(unity_sources)
  set(batched)
  foreach(key IN LISTS folders)
    list(SORT files_${key})
    list(LENGTH files_${key} count)
    if(count LESS 2)
      continue()
    endif()
    # A batch takes the next file unless that would pass the size or the
    # count; a file as large as a batch on its own compiles as it is.
    set(index 0)
    set(batch)
    set(batch_bytes 0)
    set(pending ${files_${key}} "<end>")
    foreach(rel IN LISTS pending)
      set(bytes 0)
      if(NOT rel STREQUAL "<end>")
        file(SIZE "${source_root}/${rel}" bytes)
      endif()
      list(LENGTH batch batch_count)
      math(EXPR grown "${batch_bytes} + ${bytes}")
      if(rel STREQUAL "<end>" OR batch_count GREATER_EQUAL NORVELLE_UNITY_BATCH_FILES
         OR (batch_count GREATER 0 AND grown GREATER NORVELLE_UNITY_BATCH_BYTES))
        if(batch_count GREATER 1)
          set(name "${key}_${index}")
          set(content "// Generated by cmake/NorvelleBuild.cmake: one unity batch of ${target}.\n")
          foreach(member IN LISTS batch)
            string(APPEND content "#include \"${member}\"\n")
            list(APPEND batch_lines "${name} ${source_root}/${member}")
            list(APPEND batched "${source_root}/${member}")
          endforeach()
          file(CONFIGURE OUTPUT "${unity_dir}/${name}.cpp" CONTENT "${content}" @ONLY)
          list(APPEND unity_sources "${unity_dir}/${name}.cpp")
          math(EXPR index "${index} + 1")
        endif()
        set(batch)
        set(batch_bytes 0)
      endif()
      if(NOT rel STREQUAL "<end>")
        list(APPEND batch "${rel}")
        math(EXPR batch_bytes "${batch_bytes} + ${bytes}")
      endif()
    endforeach()
  endforeach()

  if(NOT unity_sources)
    return()
  endif()
  set_source_files_properties(${batched} PROPERTIES HEADER_FILE_ONLY ON)
  target_sources(${target} PRIVATE ${unity_sources})
  # GCC takes an included source for a header and warns about a class of the
  # source that holds a type of its anonymous namespace; the same source on
  # its own does not warn (the headers still do, in every other file).
  set_source_files_properties(${unity_sources} PROPERTIES
    COMPILE_OPTIONS "$<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>")

  # The batches for the check of file-local names, rewritten only when they change.
  list(JOIN batch_lines "\n" batch_text)
  file(CONFIGURE OUTPUT "${unity_dir}/batches.txt" CONTENT "${batch_text}\n" @ONLY)
  if(Python3_Interpreter_FOUND)
    file(GLOB_RECURSE headers "${source_root}/*.h")
    add_custom_command(
      OUTPUT "${unity_dir}/names-checked"
      COMMAND Python3::Interpreter "${PROJECT_SOURCE_DIR}/cmake/unity_names.py" "${unity_dir}/batches.txt"
              "${unity_dir}/names-checked" "${source_root}"
      DEPENDS "${PROJECT_SOURCE_DIR}/cmake/unity_names.py" "${unity_dir}/batches.txt" ${batched} ${headers}
      COMMENT "Checking the file-local names of ${target}'s unity batches"
      VERBATIM)
    add_custom_target(${target}_unity_names DEPENDS "${unity_dir}/names-checked")
    add_dependencies(${target} ${target}_unity_names)
  else()
    message(STATUS "No python3: ${target}'s unity batches are not checked for clashing file-local names")
  endif()
endfunction()

# Reads the lines cmake/test_batches.py printed ("<batch> <path>" each) from
# the variable named <listing_var> into the caller's variables: the batches
# in order are appended to <batches_var>, the paths of a batch to
# <prefix>members_<batch>, and <prefix>of_<name> is the batch of the source
# whose file name without extension is <name>. A macro, so the variables
# land where it is called.
macro(norvelle_read_source_batches listing_var batches_var prefix)
  string(REPLACE "\n" ";" _norvelle_batch_lines "${${listing_var}}")
  foreach(_norvelle_batch_line IN LISTS _norvelle_batch_lines)
    if(NOT _norvelle_batch_line STREQUAL "")
      string(REPLACE " " ";" _norvelle_batch_fields "${_norvelle_batch_line}")
      list(GET _norvelle_batch_fields 0 _norvelle_batch)
      list(GET _norvelle_batch_fields 1 _norvelle_batch_rel)
      get_filename_component(_norvelle_batch_name "${_norvelle_batch_rel}" NAME_WE)
      if(NOT DEFINED ${prefix}members_${_norvelle_batch})
        list(APPEND ${batches_var} ${_norvelle_batch})
      endif()
      list(APPEND ${prefix}members_${_norvelle_batch} "${_norvelle_batch_rel}")
      set(${prefix}of_${_norvelle_batch_name} ${_norvelle_batch})
    endif()
  endforeach()
endmacro()

# Writes <dir>/<batch>.cpp, which includes, after <preamble>, each source the
# list <members_var> names (relative to the calling folder) with <macro>
# defined as <entry_prefix> and the source's name around it, and adds the
# object library <batch> of it. The lines "<batch> <path>" of the names check
# are appended to <check_lines_var>, the member sources to <check_sources_var>.
function(norvelle_add_source_batch batch dir preamble macro entry_prefix members_var check_lines_var check_sources_var)
  set(content "${preamble}")
  set(members)
  set(lines "${${check_lines_var}}")
  foreach(rel IN LISTS ${members_var})
    get_filename_component(name "${rel}" NAME_WE)
    string(APPEND content "#define ${macro} ${entry_prefix}${name}\n#include \"${rel}\"\n#undef ${macro}\n")
    list(APPEND members "${CMAKE_CURRENT_SOURCE_DIR}/${rel}")
    list(APPEND lines "${batch} ${CMAKE_CURRENT_SOURCE_DIR}/${rel}")
  endforeach()
  file(CONFIGURE OUTPUT "${dir}/${batch}.cpp" CONTENT "${content}" @ONLY)
  set_source_files_properties(${members} PROPERTIES HEADER_FILE_ONLY ON)
  # GCC takes an included source for a header and warns about a class of it
  # that holds a type of its anonymous namespace (the library batches alike).
  set_source_files_properties("${dir}/${batch}.cpp" PROPERTIES
    COMPILE_OPTIONS "$<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>")
  add_library(${batch} OBJECT "${dir}/${batch}.cpp" ${members})
  set(${check_lines_var} "${lines}" PARENT_SCOPE)
  set(sources "${${check_sources_var}}")
  list(APPEND sources ${members})
  set(${check_sources_var} "${sources}" PARENT_SCOPE)
endfunction()

# The check of the batches' file-local names before every build
# (cmake/unity_names.py <mode>, the member sources against each other and
# against the headers of the folders given after the named arguments):
# <dir>/batches.txt is written from <check_lines_var>, and the target
# <check_target>, which every batch of <batches_var> waits for, checks again
# when a member, one of those headers or the scripts change.
function(norvelle_check_source_batch_names check_target dir mode comment batches_var check_lines_var check_sources_var)
  list(JOIN ${check_lines_var} "\n" batch_text)
  file(CONFIGURE OUTPUT "${dir}/batches.txt" CONTENT "${batch_text}\n" @ONLY)
  set(headers)
  foreach(folder IN LISTS ARGN)
    file(GLOB_RECURSE folder_headers "${folder}/*.h")
    list(APPEND headers ${folder_headers})
  endforeach()
  add_custom_command(
    OUTPUT "${dir}/names-checked"
    COMMAND Python3::Interpreter "${PROJECT_SOURCE_DIR}/cmake/unity_names.py" ${mode} "${dir}/batches.txt"
            "${dir}/names-checked" ${ARGN}
    DEPENDS "${PROJECT_SOURCE_DIR}/cmake/unity_names.py" "${PROJECT_SOURCE_DIR}/cmake/test_batches.py"
            "${dir}/batches.txt" ${${check_sources_var}} ${headers}
    COMMENT "${comment}"
    VERBATIM)
  add_custom_target(${check_target} DEPENDS "${dir}/names-checked")
  foreach(batch IN LISTS ${batches_var})
    add_dependencies(${batch} ${check_target})
  endforeach()
endfunction()

# The executable <name> of a source compiled in the object library <batch>:
# its generated <main_source> (the line <comment> first) calls <entry>, the
# name the batch gave the source's main, with the arguments declared as
# <argv_declaration>.
function(norvelle_add_batched_executable name batch main_source comment entry argv_declaration)
  file(CONFIGURE OUTPUT "${main_source}" CONTENT
       "${comment}\nint ${entry}(int argc, ${argv_declaration});\nint main(int argc, ${argv_declaration})\n{\n    return ${entry}(argc, argv);\n}\n" @ONLY)
  add_executable(${name} "${main_source}")
  set_target_properties(${name} PROPERTIES AUTOMOC OFF)
  target_link_libraries(${name} PRIVATE ${batch})
endfunction()
