# cmake -P script behind the "package" test (see CMakeLists.txt beside it).
string(RANDOM LENGTH 8 suffix)
if(DEFINED ENV{TMPDIR} AND NOT "$ENV{TMPDIR}" STREQUAL "")
  set(work "$ENV{TMPDIR}/lum-package-${suffix}")
else()
  set(work "/tmp/lum-package-${suffix}")
endif()
set(prefix "${work}/prefix")
file(REMOVE_RECURSE "${work}")

function(step)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}\n(kept ${work})")
  endif()
  set(step_output "${out}" PARENT_SCOPE)
endfunction()

step(${CMAKE_COMMAND} --install "${LUM_BUILD_DIR}" --prefix "${prefix}" --component lumfoundation)
foreach(expected
    "${prefix}/include/lum/platform/settings.h"
    "${prefix}/share/lumfoundation/resources/zh-Hans/Localizable.json"
    "${prefix}/lib/cmake/LumFoundation/LumFoundationConfig.cmake"
    "${prefix}/lib/cmake/LumFoundation/LumFoundationConfigVersion.cmake")
  if(NOT EXISTS "${expected}")
    message(FATAL_ERROR "the installation lacks ${expected}")
  endif()
endforeach()

set(configure ${CMAKE_COMMAND} -S "${LUM_HOST_SOURCE}" -B "${work}/host" -G "${LUM_GENERATOR}"
    "-DCMAKE_PREFIX_PATH=${prefix}" "-DCMAKE_BUILD_TYPE=${LUM_BUILD_TYPE}" "-DCMAKE_CXX_COMPILER=${LUM_CXX_COMPILER}"
    "-DCMAKE_CXX_FLAGS=${LUM_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LUM_FLAGS}")
if(LUM_CXX_LAUNCHER)
  list(APPEND configure "-DCMAKE_CXX_COMPILER_LAUNCHER=${LUM_CXX_LAUNCHER}")
endif()
step(${configure})
step(${CMAKE_COMMAND} --build "${work}/host")
step("${work}/host/lum_package_host")
message(STATUS "${step_output}")
file(REMOVE_RECURSE "${work}")
