# Read by ctest (a TEST_INCLUDE_FILES script): one ctest entry per GoogleTest
# suite of the test program, so a suite's cases share one process start
# instead of paying it once per case. Each entry writes its JUnit XML into
# MQ_TEST_XML_DIR, where scripts/test counts the cases that ran.
#
# Set by the including file: MQ_TEST_BIN, MQ_TEST_XML_DIR, MQ_TEST_WORK_DIR,
# MQ_TEST_TIMEOUT.

if(NOT EXISTS "${MQ_TEST_BIN}")
  add_test(merquelia_tests_not_built "${MQ_TEST_BIN}")
  return()
endif()

execute_process(
  COMMAND "${MQ_TEST_BIN}" --gtest_list_tests
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE listing_error
  RESULT_VARIABLE listing_result
  TIMEOUT 120)
if(NOT listing_result EQUAL 0)
  message(WARNING "No se pudieron listar las pruebas (${listing_result}): ${listing_error}")
  add_test(merquelia_tests_listing "${MQ_TEST_BIN}" --gtest_list_tests)
  return()
endif()

# The listing: "Suite." lines (a parameterised suite may add "  # TypeParam"),
# then one indented line per case.
file(REMOVE_RECURSE "${MQ_TEST_XML_DIR}")
file(MAKE_DIRECTORY "${MQ_TEST_XML_DIR}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #]+)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    string(MAKE_C_IDENTIFIER "${suite}" key)
    set(count_${key} 0)
  elseif(line MATCHES "^  [^ ]" AND DEFINED suite)
    math(EXPR count_${key} "${count_${key}} + 1")
  endif()
endforeach()

foreach(suite IN LISTS suites)
  string(MAKE_C_IDENTIFIER "${suite}" key)
  add_test("${suite}" "${MQ_TEST_BIN}" "--gtest_filter=${suite}.*"
           "--gtest_output=xml:${MQ_TEST_XML_DIR}/${key}.xml")
  # COST puts the longest suites first on a run without earlier timings.
  set_tests_properties("${suite}" PROPERTIES
    WORKING_DIRECTORY "${MQ_TEST_WORK_DIR}"
    TIMEOUT "${MQ_TEST_TIMEOUT}"
    COST "${count_${key}}")
endforeach()
