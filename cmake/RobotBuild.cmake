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
  add_library(${name} STATIC ${_srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE ${ROBOT_WARNINGS})
  if(ROBOT_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ROBOT_UNITY})
  endif()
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
