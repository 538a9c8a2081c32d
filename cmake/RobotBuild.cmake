# Warnings and sanitizers for our own targets only: third-party headers stay out of -Werror land.
set(ROBOT_WARNINGS -Wall -Wextra)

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

# One static library per folder: every .cpp below DIR is part of it.
function(robot_library name)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  add_library(${name} STATIC ${_srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE ${ROBOT_WARNINGS})
endfunction()

# Source paths in log lines and dumps are relative to the project root.
add_compile_options(-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)
