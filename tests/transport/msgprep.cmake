# Message preparation and attachments: pure line work, base64 against coreutils.
lw_add_gtest(NAME msgprep_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/msgprep_test.cpp ${CMAKE_CURRENT_LIST_DIR}/mime_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mimelabels_test.cpp
  LIBS lw_transport
  TIMEOUT 120)
