# quorvane_add_gtest(target LABELS l1 [l2 ...] [X11] [WM] [TRAY] [PULSE] [SERIAL] [TIMEOUT s])
# Plain unit tests are registered case by case. A test executable that needs real components runs
# as one CTest test under its own private Xvfb (X11; WM adds a window manager, TRAY a tray host)
# and/or its own PulseAudio daemon (PULSE), so such tests can run in parallel without sharing.
function(quorvane_add_gtest target)
  cmake_parse_arguments(ARG "X11;WM;TRAY;PULSE;SERIAL" "TIMEOUT" "LABELS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  if(NOT ARG_X11 AND NOT ARG_PULSE)
    gtest_discover_tests(${target}
      DISCOVERY_MODE PRE_TEST
      TEST_PREFIX "${target}."
      PROPERTIES TIMEOUT ${ARG_TIMEOUT})
    # CMake 3.25 flattens a list given under PROPERTIES (a second label would become a property
    # name), so the labels are set once discovery has listed the tests.
    set(label_script ${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake)
    file(WRITE ${label_script}
         "if(${target}_TESTS)\n"
         "  set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS \"${ARG_LABELS}\")\n"
         "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${label_script})
    return()
  endif()
  set(prefix)
  if(ARG_PULSE)
    list(APPEND prefix ${QUORVANE_SCRIPTS}/with-pulse.sh --)
  endif()
  if(ARG_X11)
    list(APPEND prefix ${QUORVANE_SCRIPTS}/with-x11.sh)
    if(ARG_WM)
      list(APPEND prefix --wm)
    endif()
    if(ARG_TRAY)
      list(APPEND prefix --tray)
    endif()
    list(APPEND prefix --)
  endif()
  add_test(NAME ${target} COMMAND ${prefix} $<TARGET_FILE:${target}>)
  set_tests_properties(${target} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT})
  if(ARG_SERIAL)
    set_tests_properties(${target} PROPERTIES RUN_SERIAL TRUE)
  endif()
endfunction()
