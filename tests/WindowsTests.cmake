# The Windows build's tests. GoogleTest comes from Debian's googletest source
# package, built with the cross compiler; every test runs through
# CMAKE_CROSSCOMPILING_EMULATOR (wine) under ctest. The serial and protocol
# tests that need a scripted peer on a pseudo-terminal stay in the Linux
# build; win_port_tests talks to a simulator on the Linux side through the
# COM port wine maps to its terminal (scripts/windows-check.sh).
set(ZORV_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for the cross build")
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${ZORV_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

function(zorv_add_windows_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} gtest gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/support)
  # GCC 12 at -O2 warns wrongly about memcpy overlap inside std::string's
  # operator+ (GCC bug 105329); the tests build strings that way.
  target_compile_options(${name} PRIVATE -Wno-restrict)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS windows TIMEOUT 300)
endfunction()

zorv_add_windows_test(result_name_tests SOURCES log/ResultNameTest.cpp LIBS zorv_log)
target_compile_definitions(result_name_tests PRIVATE ZORV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
zorv_add_windows_test(products_tests SOURCES bsl/ProductTypesTest.cpp LIBS zorv_products)
zorv_add_windows_test(titext_tests SOURCES bsl/TITextTest.cpp LIBS zorv_bsl)
zorv_add_windows_test(firmware_image_tests SOURCES bsl/FirmwareImageTest.cpp LIBS zorv_bsl)
target_compile_definitions(firmware_image_tests PRIVATE ZORV_FIRMWARE_DIR="${PROJECT_SOURCE_DIR}/firmware")
zorv_add_windows_test(port_list_rules_tests SOURCES ports/PortListRulesTest.cpp LIBS zorv_serial)
zorv_add_windows_test(app_text_tests SOURCES app/AppTextsTest.cpp LIBS zorv_app)

zorv_add_windows_test(win_port_tests SOURCES windows/PortOnSimTest.cpp LIBS zorv_serial)
