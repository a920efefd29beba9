# cmake -DCHECKER=groff|mandoc -DPROGRAM=<path> -DPAGE=<page> -P check_manual.cmake
# Fails on any message about the page. groff's rendering itself is thrown
# away; its complaints come on the error stream. mandoc's lint prints them.
if(CHECKER STREQUAL "groff")
  set(command ${PROGRAM} -ww -man -Tutf8 ${PAGE})
  set(keep_output FALSE)
elseif(CHECKER STREQUAL "mandoc")
  set(command ${PROGRAM} -Tlint -man ${PAGE})
  set(keep_output TRUE)
else()
  message(FATAL_ERROR "unknown checker ${CHECKER}")
endif()

execute_process(COMMAND ${command} RESULT_VARIABLE status OUTPUT_VARIABLE output
                ERROR_VARIABLE errors)
if(NOT keep_output)
  set(output "")
endif()
if(NOT status EQUAL 0 OR NOT output STREQUAL "" OR NOT errors STREQUAL "")
  message(FATAL_ERROR "${CHECKER} on ${PAGE}: exit status ${status}\n${output}${errors}")
endif()
