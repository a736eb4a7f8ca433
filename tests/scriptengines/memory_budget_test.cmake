# dulp_memory_budget_test(ENGINE LABEL): memory_budget_test.sh for one engine
# (js, vbs, ...), run by dulp. The plain build runs it under a limit on the
# address space that a run whose users took what they asked for would pass;
# the sanitizer builds reserve far more address space of their own and run it
# without one.
set(dulp_memory_budget_limit_kib 786432)
function(dulp_memory_budget_test engine label)
  set(limit ${dulp_memory_budget_limit_kib})
  if(DULP_ASAN OR DULP_TSAN)
    set(limit "")
  endif()
  add_test(NAME ${label}_dulp_memory_budget
           COMMAND bash ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/memory_budget_test.sh
                   $<TARGET_FILE:dulp> ${PROJECT_SOURCE_DIR} ${engine} ${limit})
  set_tests_properties(${label}_dulp_memory_budget PROPERTIES LABELS ${label} TIMEOUT 300)
endfunction()
