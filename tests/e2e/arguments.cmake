# Argument conversion and result rendering end to end, through the exported
# Invoke of the built DLL: against the fixture server, and against Wine's own
# Automation servers with the results VBScript gets for the same calls.
pelorin_add_test(arguments_e2e_tests
  SOURCES arguments_e2e_test.cpp render_e2e_test.cpp
  LIBS pelorin_fixture_registration ole32 oleaut32)
add_dependencies(arguments_e2e_tests Pelorin pelorin_fixture)

pelorin_add_test(builtin_servers_tests
  SOURCES builtin_servers_test.cpp
  LIBS ole32 oleaut32)
add_dependencies(builtin_servers_tests Pelorin)
