# Warnings and sanitizers for our own targets only: third-party headers stay out of -Werror land.
set(ROBOT_WARNINGS -Wall -Wextra)
option(ROBOT_WERROR "Treat warnings in our own code as errors" OFF)
if(ROBOT_WERROR)
  list(APPEND ROBOT_WARNINGS -Werror)
endif()

if(ROBOT_SANITIZE STREQUAL "address")
  set(ROBOT_SAN_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
elseif(ROBOT_SANITIZE STREQUAL "thread")
  set(ROBOT_SAN_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
elseif(NOT ROBOT_SANITIZE STREQUAL "")
  message(FATAL_ERROR "ROBOT_SANITIZE must be empty, address or thread")
endif()
if(ROBOT_SAN_FLAGS)
  add_compile_options(${ROBOT_SAN_FLAGS})
  add_link_options(${ROBOT_SAN_FLAGS})
endif()
if(ROBOT_SANITIZE STREQUAL "address")
  # The instrumented data holds millions of pointers: as position-independent executables
  # every process spent seconds on their relocation before main. Fixed addresses need none.
  add_link_options("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>")
endif()

# One static library per folder: every .cpp below it (and below the extra folders given) is part of it.
function(robot_library name)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  foreach(_extra ${ARGN})
    file(GLOB_RECURSE _more CONFIGURE_DEPENDS ${_extra}/*.cpp ${_extra}/*.c)
    list(APPEND _srcs ${_more})
  endforeach()
  if(NOT _srcs)
    # A library whose first sources are still to come links like any other.
    set(_srcs ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${_srcs} "")
  endif()
  if(ROBOT_UNITY)
    robot_unity_sources(${name} _srcs ${_srcs})
  endif()
  add_library(${name} STATIC ${_srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE ${ROBOT_WARNINGS})
  if(ROBOT_UNITY)
    # The batches name their sources from the project root.
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  endif()
endfunction()

# ROBOT_UNITY=N compiles a library's C++ sources N at a time, each batch as one translation unit:
# the headers the sources share are read once a batch, which makes a build from scratch several
# times faster (the test command builds three). The batches include their sources by paths from
# the project root, so that two checkouts make the same batch files and share the compiler cache.
set(ROBOT_UNITY "" CACHE STRING "Compile the libraries' sources this many at a time (empty: one by one)")
function(robot_unity_sources name out)
  set(_cpp "")
  set(_rest "")
  foreach(_s ${ARGN})
    if(_s MATCHES "\\.cpp$" AND _s MATCHES "^${PROJECT_SOURCE_DIR}/")
      list(APPEND _cpp ${_s})
    else()
      list(APPEND _rest ${_s})
    endif()
  endforeach()
  list(SORT _cpp)
  set(_batches "")
  set(_text "")
  set(_count 0)
  set(_index 0)
  foreach(_s ${_cpp})
    file(RELATIVE_PATH _rel ${PROJECT_SOURCE_DIR} ${_s})
    string(APPEND _text "#include \"${_rel}\"\n")
    math(EXPR _count "${_count} + 1")
    if(_count EQUAL ROBOT_UNITY)
      set(_file ${CMAKE_CURRENT_BINARY_DIR}/unity/${name}_${_index}.cpp)
      file(CONFIGURE OUTPUT ${_file} CONTENT "${_text}" @ONLY)
      list(APPEND _batches ${_file})
      math(EXPR _index "${_index} + 1")
      set(_text "")
      set(_count 0)
    endif()
  endforeach()
  if(_count GREATER 0)
    set(_file ${CMAKE_CURRENT_BINARY_DIR}/unity/${name}_${_index}.cpp)
    file(CONFIGURE OUTPUT ${_file} CONTENT "${_text}" @ONLY)
    list(APPEND _batches ${_file})
  endif()
  # A source's changes still rebuild its batch: the batch depends on it through the include.
  set(${out} ${_batches} ${_rest} PARENT_SCOPE)
endfunction()

# Source paths in log lines and dumps are relative to the project root.
add_compile_options(-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)

# A compiler cache, when the machine has one, only speeds up rebuilds.
find_program(ROBOT_CCACHE ccache)
if(ROBOT_CCACHE)
  # Paths below the project root hash alike, so worktrees and fresh clones share the cache.
  set(_launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1
    CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime ${ROBOT_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_launcher})
endif()
