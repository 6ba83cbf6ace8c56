# Running the Windows test programs under Wine: GoogleTest built for Windows from Debian's
# sources, one Wine prefix template that every test copies, and
# rendalo_add_wine_test(target), which runs a test program in a fresh copy of the prefix
# with its own X server (xvfb-run).
find_program(RENDALO_WINE wine REQUIRED)
find_program(RENDALO_XVFB_RUN xvfb-run REQUIRED)

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
add_subdirectory(${RENDALO_GOOGLETEST_SOURCE} ${PROJECT_BINARY_DIR}/tests/googletest EXCLUDE_FROM_ALL)

set(RENDALO_WINE_DIR ${CMAKE_CURRENT_LIST_DIR})
set(RENDALO_WINE_TEMPLATE ${PROJECT_BINARY_DIR}/tests/wine-template)
set(RENDALO_WITH_DISPLAY ${RENDALO_WINE_DIR}/with_display.sh)

add_test(NAME wine_prefix_template
  COMMAND ${RENDALO_WITH_DISPLAY} ${RENDALO_WINE_DIR}/make_wine_template.sh ${RENDALO_WINE_TEMPLATE})
set_tests_properties(wine_prefix_template PROPERTIES FIXTURES_SETUP wine_prefix TIMEOUT 300)

function(rendalo_add_wine_test target)
  add_test(NAME ${target}
    COMMAND ${RENDALO_WITH_DISPLAY} ${RENDALO_WINE_DIR}/run_under_wine.sh ${RENDALO_WINE_TEMPLATE}
      $<TARGET_FILE:${target}> --gtest_brief=1)
  # The build's WNASPI32.DLL is loaded by path; Wine would take its own built-in one
  # unless told to load the native file.
  set_tests_properties(${target} PROPERTIES FIXTURES_REQUIRED wine_prefix TIMEOUT 300
    ENVIRONMENT "RENDALO_TEST_BIN=Z:${PROJECT_BINARY_DIR}/bin;WINEDLLOVERRIDES=wnaspi32=n")
endfunction()
