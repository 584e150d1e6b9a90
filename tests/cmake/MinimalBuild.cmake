# Configures the project in WORK_DIR as on a machine without pkg-config (so
# without Cairo) and without GoogleTest, builds it and runs two of the CTest
# tests that configuration has: the end-to-end fixtures through the Python
# comparer, and the install (shiftsets without the renderer).
# Checks too that asking for the renderer there fails at configure, and that
# a configure without a package the tool needs names the package to install.
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=... -DCXX=... -DBUILD_TYPE=... -DPYTHON=...
#         -P MinimalBuild.cmake
set(options -G ${GENERATOR} -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
            -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=${BUILD_TYPE} -DPython3_EXECUTABLE=${PYTHON}
            -DWARNINGS_AS_ERRORS=ON)
cmake_host_system_information(RESULT jobs QUERY NUMBER_OF_LOGICAL_CORES)

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${output}")
  endif()
  set(output "${output}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
run("configure" "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${WORK_DIR}/build" ${options})
run("build" "${CMAKE_COMMAND}" --build "${WORK_DIR}/build" -j ${jobs})
foreach(absent shiftsets-heatmap tests/unit_tests tests/end_to_end_tests)
  if(EXISTS "${WORK_DIR}/build/${absent}")
    message(FATAL_ERROR "${absent} was built without its dependencies")
  endif()
endforeach()
run("ctest" "${CMAKE_CTEST_COMMAND}" --test-dir "${WORK_DIR}/build" --output-on-failure
    -R "^(end_to_end_fixtures|install_into_a_prefix)$")
if(NOT output MATCHES "100% tests passed, 0 tests failed out of 2")
  message(FATAL_ERROR "the fixtures and the install check did not both run:\n${output}")
endif()

execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${WORK_DIR}/forced" ${options} -DSHIFTSETS_HEATMAP=ON
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(status EQUAL 0 OR NOT output MATCHES "SHIFTSETS_HEATMAP=ON needs Cairo")
  message(FATAL_ERROR "-DSHIFTSETS_HEATMAP=ON without Cairo did not fail as it must (${status}):\n${output}")
endif()
# A package the tool needs stops the configure with one line that names it.
foreach(needed "CLI11 libcli11-dev" "nlohmann_json nlohmann-json3-dev" "ZLIB zlib1g-dev")
  separate_arguments(needed)
  list(GET needed 0 package)
  list(GET needed 1 debian)
  execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${WORK_DIR}/no-${package}" ${options}
                          -DCMAKE_DISABLE_FIND_PACKAGE_${package}=ON
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(status EQUAL 0 OR NOT output MATCHES "${package} not found: install the Debian package ${debian} \\(scripts/install-deps tool")
    message(FATAL_ERROR "a configure without ${package} did not name ${debian} (${status}):\n${output}")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK_DIR}")
