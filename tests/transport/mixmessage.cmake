# TMixMessage against a stub "mix" script and against the real client with the real library.
lw_add_gtest(NAME mixmessage_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mixmessage_test.cpp
  LIBS lw_transport
  TIMEOUT 120)
if(TARGET mix AND TARGET mixlib)
  add_dependencies(mixmessage_test mix mixlib)
endif()
target_compile_definitions(mixmessage_test PRIVATE
  LW_MIX_FIXTURES="${PROJECT_SOURCE_DIR}/tests/outside/mix/fixtures"
  LW_MIX_BUILD_DIR="${CMAKE_BINARY_DIR}/mixmaster")
