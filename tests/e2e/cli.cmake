# pelorin-call end to end: a shell script runs the Windows program under Wine,
# the way a user does.
add_test(NAME cli_tests
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/cli_test.sh ${PELORIN_WINE} ${PELORIN_CALL_EXE}
          ${PROJECT_VERSION} ${PELORIN_ARCH_NAME})
set_tests_properties(cli_tests PROPERTIES TIMEOUT 300)
