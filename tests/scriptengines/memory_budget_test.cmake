# dulp_budget_test(TEST ENGINE LABEL): TEST_test.sh (memory_budget: the
# script's own values; list_budget: what its calls add to the user's lists)
# for one engine (js, vbs, pl), run by dulp. The plain build runs it under a
# limit on the address space that a run whose users took what they asked
# for would pass; the sanitizer builds reserve far more address space of
# their own and run it without one.
set(dulp_memory_budget_limit_kib 786432)
function(dulp_budget_test test engine label)
  set(limit ${dulp_memory_budget_limit_kib})
  if(DULP_ASAN OR DULP_TSAN)
    set(limit "")
  endif()
  add_test(NAME ${label}_dulp_${test}
           COMMAND bash ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/${test}_test.sh
                   $<TARGET_FILE:dulp> ${PROJECT_SOURCE_DIR} ${engine} ${limit})
  set_tests_properties(${label}_dulp_${test} PROPERTIES LABELS ${label} TIMEOUT 300)
endfunction()
