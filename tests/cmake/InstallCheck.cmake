# Installs the build BUILD_DIR into a fresh PREFIX with cmake --install and
# checks what lands there: the executables (shiftsets-heatmap when HEATMAP is
# on, and not otherwise), which run and print VERSION, and a manual page each.
#   cmake -DBUILD_DIR=... -DPREFIX=... -DHEATMAP=ON|OFF -DVERSION=... -P InstallCheck.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status}):\n${output}")
endif()

set(programs shiftsets)
if(HEATMAP)
  list(APPEND programs shiftsets-heatmap)
elseif(EXISTS "${PREFIX}/bin/shiftsets-heatmap" OR EXISTS "${PREFIX}/share/man/man1/shiftsets-heatmap.1")
  message(FATAL_ERROR "shiftsets-heatmap is installed although it is not built")
endif()

foreach(program IN LISTS programs)
  set(exe "${PREFIX}/bin/${program}")
  set(page "${PREFIX}/share/man/man1/${program}.1")
  if(NOT EXISTS "${exe}" OR IS_DIRECTORY "${exe}")
    message(FATAL_ERROR "not installed: ${exe}")
  endif()
  execute_process(COMMAND "${exe}" --version RESULT_VARIABLE status OUTPUT_VARIABLE printed)
  if(NOT status EQUAL 0 OR NOT printed STREQUAL "${program} ${VERSION}\n")
    message(FATAL_ERROR "installed ${exe} --version: status ${status}, printed \"${printed}\"")
  endif()
  if(NOT EXISTS "${page}")
    message(FATAL_ERROR "not installed: ${page}")
  endif()
  file(STRINGS "${page}" title REGEX "^\\.TH ")
  if(NOT title MATCHES "${VERSION}" OR title MATCHES "@")
    message(FATAL_ERROR "${page}: the title line \"${title}\" does not carry the version ${VERSION}")
  endif()
endforeach()
file(REMOVE_RECURSE "${PREFIX}")
