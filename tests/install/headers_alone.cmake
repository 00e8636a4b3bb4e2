# Installs the build into a scratch prefix and compiles every installed
# header on its own, with nothing but the prefix's include folder: a header
# that leans on an uninstalled one, on a definition from the build, or on
# something its includer happened to include first fails here.
#   cmake -DBUILD_DIR=... -DPREFIX=... -DCXX=... -P headers_alone.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                OUTPUT_QUIET RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()
file(GLOB_RECURSE headers RELATIVE "${PREFIX}/include" "${PREFIX}/include/*")
if(NOT headers)
  message(FATAL_ERROR "no headers installed under ${PREFIX}/include")
endif()
set(failed "")
foreach(header ${headers})
  execute_process(COMMAND "${CXX}" -std=c++20 -Wall -Wextra -Werror -fsyntax-only
                          -I "${PREFIX}/include" -x c++ "${PREFIX}/include/${header}"
                  RESULT_VARIABLE result ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    list(APPEND failed "${header}")
    message("${header}:\n${errors}")
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "installed headers that do not compile alone: ${failed}")
endif()
list(LENGTH headers count)
message("${count} installed headers compile alone: ${headers}")
