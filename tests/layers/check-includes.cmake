# Builds the layer probes (tests/layers/CMakeLists.txt): every probe in FAILING
# (TARGET=HEADER, comma-separated) must fail because HEADER is not found, every probe in
# BUILDING must build.
string(REPLACE "," ";" failing "${FAILING}")
string(REPLACE "," ";" building "${BUILDING}")
string(REPLACE "," ";" keep_going "${KEEP_GOING}")

set(targets "")
foreach(probe IN LISTS failing)
  string(REGEX REPLACE "=.*" "" target "${probe}")
  list(APPEND targets ${target})
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} --target ${targets} -- ${keep_going}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
set(wrong "")
foreach(probe IN LISTS failing)
  string(REGEX REPLACE "=.*" "" target "${probe}")
  string(REGEX REPLACE ".*=" "" header "${probe}")
  string(REGEX REPLACE "^layer_probe_" "" n "${target}")
  # The compiler names the probe's source and the header it could not find (GCC's words,
  # then clang's).
  string(REGEX MATCH "probe_${n}\\.cpp:[0-9]+:[0-9]+: fatal error: (${header}: No such file|'${header}' file not found)"
         found "${out}")
  if(NOT found)
    string(APPEND wrong "  ${target} (#include \"${header}\") did not fail for the header not being found\n")
  endif()
endforeach()
if(rc EQUAL 0)
  string(APPEND wrong "  the build of the failing probes succeeded\n")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} --target ${building}
                RESULT_VARIABLE rc OUTPUT_VARIABLE built ERROR_VARIABLE built)
if(NOT rc EQUAL 0)
  string(APPEND wrong "  the probes that include a layer below did not build:\n${built}\n")
endif()

if(wrong)
  message(FATAL_ERROR "The layers are not enforced:\n${wrong}\nBuild output of the failing probes:\n${out}")
endif()
list(LENGTH failing nf)
list(LENGTH building nb)
message(STATUS "${nf} includes of a layer above or beside do not build; ${nb} of a layer below do")
