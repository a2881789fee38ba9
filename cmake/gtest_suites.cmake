# Read by ctest (a TEST_INCLUDE_FILES script): one ctest entry per GoogleTest
# suite of the test program, or per few small neighbouring suites, so cases
# share one process start instead of paying it once per case. Each entry writes its JUnit XML into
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

# Neighbouring suites share one entry, up to MQ_CASES_PER_ENTRY cases: the
# test program takes a third of a second to start and end under the
# sanitizers, which for a suite of a few quick cases is most of its time. A larger suite runs
# alone. The entry's name lists its suites, so `ctest -R Suite` still finds it.
set(MQ_CASES_PER_ENTRY 32)
# Suites of few cases that take long run alone and first: the soundness
# counts of the whole tree parse every batch of the library, and the fault
# sweep runs every command many times. Started late on a fresh run, the
# sweep would run on one core after the rest.
set(MQ_SUITES_ALONE SoundnessCountsOfTheTree WriteFaultSweep)
set(MQ_COST_ALONE 1000)
set(entries "")
set(entry_suites "")
set(entry_cases 0)
foreach(suite IN LISTS suites)
  string(MAKE_C_IDENTIFIER "${suite}" key)
  math(EXPR with_this "${entry_cases} + ${count_${key}}")
  # ctest reads this file under the old policies: no IN_LIST.
  list(FIND MQ_SUITES_ALONE "${suite}" alone)
  if(NOT alone EQUAL -1)
    list(APPEND entries "${suite}")
    continue()
  endif()
  if(entry_suites AND with_this GREATER MQ_CASES_PER_ENTRY)
    string(REPLACE ";" "|" joined "${entry_suites}")
    list(APPEND entries "${joined}")
    set(entry_suites "")
    set(entry_cases 0)
  endif()
  list(APPEND entry_suites "${suite}")
  math(EXPR entry_cases "${entry_cases} + ${count_${key}}")
endforeach()
if(entry_suites)
  string(REPLACE ";" "|" joined "${entry_suites}")
  list(APPEND entries "${joined}")
endif()

foreach(entry IN LISTS entries)
  string(REPLACE "|" ";" entry_suites "${entry}")
  set(filter "")
  set(cases 0)
  foreach(suite IN LISTS entry_suites)
    string(MAKE_C_IDENTIFIER "${suite}" key)
    list(APPEND filter "${suite}.*")
    math(EXPR cases "${cases} + ${count_${key}}")
  endforeach()
  string(REPLACE ";" ":" filter "${filter}")
  string(REPLACE ";" "+" name "${entry_suites}")
  # The result file is named by the first suite and a digest of the whole
  # name: the names of many suites joined pass the file system's limit.
  list(GET entry_suites 0 first_suite)
  string(MAKE_C_IDENTIFIER "${first_suite}" key)
  string(MD5 digest "${name}")
  string(SUBSTRING "${digest}" 0 10 digest)
  set(key "${key}_${digest}")
  add_test("${name}" "${MQ_TEST_BIN}" "--gtest_filter=${filter}"
           "--gtest_output=xml:${MQ_TEST_XML_DIR}/${key}.xml")
  # COST puts the longest entries first on a run without earlier timings.
  set_tests_properties("${name}" PROPERTIES
    WORKING_DIRECTORY "${MQ_TEST_WORK_DIR}"
    TIMEOUT "${MQ_TEST_TIMEOUT}"
    COST "${cases}")
  list(FIND MQ_SUITES_ALONE "${name}" alone)
  if(NOT alone EQUAL -1)
    set_tests_properties("${name}" PROPERTIES COST "${MQ_COST_ALONE}")
  endif()
endforeach()
