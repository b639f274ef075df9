# What this configuration leaves out, and why, said once when it is found
# and again as one summary at the end of configuring (bc_left_out_summary):
#
#   bc_left_out(<what> <why>)
#     "<what> left out: <why>" now, and in the summary.
#
#   bc_skipped_test(NAME <test> WHY <why>)
#     A test that cannot run in this configuration: it still exists, says
#     why, and ctest reports it as skipped (never as passed, never gone).

function(bc_left_out what why)
  message(STATUS "${what} left out: ${why}")
  string(REPLACE ";" "," item "${what} (${why})")  # one item of the list, whatever `why` holds
  set_property(GLOBAL APPEND PROPERTY BC_LEFT_OUT "${item}")
endfunction()

function(bc_skipped_test)
  cmake_parse_arguments(A "" "NAME;WHY" "" ${ARGN})
  add_test(NAME ${A_NAME} COMMAND sh -c "echo 'skipped: ${A_NAME} ${A_WHY}'; exit 77")
  set_tests_properties(${A_NAME} PROPERTIES SKIP_RETURN_CODE 77)
endfunction()

function(bc_left_out_summary)
  get_property(left_out GLOBAL PROPERTY BC_LEFT_OUT)
  if(left_out)
    list(LENGTH left_out n)
    message(STATUS "Left out of this build (${n}); the README's \"What the build needs\" says what brings each back:")
    foreach(item IN LISTS left_out)
      message(STATUS "  - ${item}")
    endforeach()
  endif()
endfunction()
