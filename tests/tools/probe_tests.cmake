# Tests of rendalo-probe: in-process runs on a virtual host, and the built program run
# with --virtual. The probe is built only where the Linux host is.
if(NOT TARGET rendalo_probe)
  return()
endif()

rendalo_add_test(probe_tests ${CMAKE_CURRENT_LIST_DIR}/probe_test.cpp)
target_link_libraries(probe_tests PRIVATE rendalo_probe rendalo_firmware)
target_sources(probe_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/probe_unreadable_test.cpp)

if(TARGET rendalo-probe)
  add_test(NAME ProbeProgram.VirtualRunListsADriveMatchingTheCarriedFirmware
    COMMAND ${CMAKE_COMMAND} -DPROBE=$<TARGET_FILE:rendalo-probe>
            -P ${CMAKE_CURRENT_LIST_DIR}/probe_run_check.cmake)
endif()
