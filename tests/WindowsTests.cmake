# The Windows build's tests. GoogleTest comes from Debian's googletest source
# package, built with the cross compiler; every test runs through
# CMAKE_CROSSCOMPILING_EMULATOR (wine) under ctest. win_port_tests talks to a
# simulator on the Linux side through the COM port wine maps to its terminal;
# the serial and protocol tests script their peer through zorv-pty-relay,
# which makes each peer's pseudo-terminal on the Linux side and maps it as a
# COM port (both set up by scripts/windows-check.sh).
set(ZORV_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for the cross build")
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${ZORV_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# The scripted peer, here talking through the relay.
add_library(zorv_testpeer STATIC support/PtyPeer.cpp support/PtyPeerWin.cpp)
target_include_directories(zorv_testpeer PUBLIC ${CMAKE_CURRENT_LIST_DIR}/support
  PRIVATE ${PROJECT_SOURCE_DIR}/sim)
target_link_libraries(zorv_testpeer PUBLIC ws2_32 zorv_util)
include(${CMAKE_CURRENT_LIST_DIR}/support/TestHelp.cmake)

# zorv_add_windows_test(name [LABEL label] SOURCES ... LIBS ...)
function(zorv_add_windows_test name)
  cmake_parse_arguments(T "" "LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} zorv_testhelp gtest gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/support)
  # GCC 12 at -O2 warns wrongly about memcpy overlap inside std::string's
  # operator+ (GCC bug 105329); the tests build strings that way.
  target_compile_options(${name} PRIVATE -Wno-restrict)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS "windows;${T_LABEL}" TIMEOUT 300)
endfunction()

zorv_add_windows_test(util_tests SOURCES util/TextEscapeTest.cpp util/HexDigitsTest.cpp util/WholeFileTest.cpp
  util/FilesTest.cpp util/SystemErrorTest.cpp
  LIBS zorv_util)
zorv_add_windows_test(result_name_tests SOURCES log/ResultNameTest.cpp LIBS zorv_log)
zorv_add_windows_test(products_tests SOURCES products/ProductTypesTest.cpp LIBS zorv_products)
zorv_add_windows_test(titext_tests SOURCES loader/TITextTest.cpp LIBS zorv_loader)
zorv_add_windows_test(firmware_image_tests SOURCES loader/FirmwareImageTest.cpp LIBS zorv_loader)
zorv_add_windows_test(port_list_rules_tests SOURCES serial/PortListRulesTest.cpp LIBS zorv_serial)
zorv_add_windows_test(port_fault_tests SOURCES serial/PortFaultsTest.cpp LIBS zorv_serial)
zorv_add_windows_test(app_text_tests SOURCES app/AppTextsTest.cpp LIBS zorv_app)
# The data folder under wine's roaming application data of the current user.
zorv_add_windows_test(app_paths_tests SOURCES app/DataFolderTest.cpp LIBS zorv_app shell32 ole32 uuid advapi32)

# Files of the data folder another program holds open.
zorv_add_windows_test(app_held_open_tests SOURCES app/HeldOpenFilesWinTest.cpp LIBS zorv_app zorv_web)

# The engine's files in folders named with letters outside the ANSI code page.
zorv_add_windows_test(app_any_name_tests SOURCES app/AnyNameFilesTest.cpp LIBS zorv_app)

# The command line each run of a parallel update is started with.
zorv_add_windows_test(windows_command_line_tests SOURCES cli/WindowsCommandLineTest.cpp
  ${PROJECT_SOURCE_DIR}/src/cli/WindowsCommandLine.cpp LIBS zorv_util shell32)
target_include_directories(windows_command_line_tests PRIVATE ${PROJECT_SOURCE_DIR}/src/cli)

zorv_add_windows_test(win_port_tests SOURCES serial/PortOnSimWinTest.cpp LIBS zorv_serial)
# The window logic the Win32 face draws, against a recording window. It
# points the user's roaming application data at a folder of its own, which
# another test reading that folder must not see: it runs alone.
zorv_add_windows_test(window_presenter_tests SOURCES window/MainPresenterTest.cpp LIBS zorv_window)
set_tests_properties(window_presenter_tests PROPERTIES RUN_SERIAL TRUE)
# zorvbsl-cli.exe run as a program: its help, and its list with the port
# of ZORV_TEST_PORT in it.
zorv_add_windows_test(cli_windows_words_tests SOURCES cli/CliWindowsWordsTest.cpp LIBS zorv_util)
add_dependencies(cli_windows_words_tests zorvbsl-cli)

# Over a relayed pseudo-terminal (ZORV_PTY_RELAY names the relay).
zorv_add_windows_test(serial_tests LABEL pty SOURCES serial/SerialTest.cpp LIBS zorv_serial zorv_testpeer)
# The command layer's tests as three programs, so that ctest runs them side
# by side: most of their time is spent waiting out silent devices.
zorv_add_windows_test(comm_device_command_tests LABEL pty SOURCES device/DeviceCommandTest.cpp
  LIBS zorv_device zorv_testpeer)
zorv_add_windows_test(comm_device_identification_tests LABEL pty SOURCES device/IdentificationTest.cpp
  LIBS zorv_device zorv_testpeer)
zorv_add_windows_test(comm_device_link_tests LABEL pty SOURCES device/LinkTest.cpp
  LIBS zorv_device zorv_testpeer)
zorv_add_windows_test(instrument_connection_tests LABEL pty SOURCES connection/InstrumentConnectionTest.cpp
  LIBS zorv_connection zorv_testpeer)
# Its own program: it replaces the global operator new to count allocations.
zorv_add_windows_test(exchange_alloc_tests LABEL pty SOURCES device/ExchangeAllocTest.cpp
  LIBS zorv_connection zorv_testpeer)

# The web services' Windows side: the loopback server on winsock (wine's
# sockets are the host's), WinHTTP, the registry and the system's numbers.
add_library(zorv_testhttp STATIC support/LoopbackHttpServer.cpp)
target_include_directories(zorv_testhttp PUBLIC ${CMAKE_CURRENT_LIST_DIR}/support)
target_link_libraries(zorv_testhttp PUBLIC ws2_32)
zorv_add_windows_test(web_parts_tests LABEL web
  SOURCES web/MultipartFormTest.cpp web/WebAddressTest.cpp web/SystemDescriptionTest.cpp web/RedirectsTest.cpp
  LIBS zorv_web zorv_testhttp)
zorv_add_windows_test(winhttp_client_tests LABEL web
  SOURCES web/HttpClientContractTest.cpp web/win32/WinHttpClientTest.cpp LIBS zorv_web_win32 zorv_testhttp)
target_include_directories(winhttp_client_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/web)
zorv_add_windows_test(registry_values_tests LABEL web
  SOURCES web/win32/RegistryValuesTest.cpp web/win32/SystemVersionTest.cpp LIBS zorv_web_win32 advapi32)

if(TARGET zorv_window_win32)
# The Win32 face. Its version reader against this program's own resource,
# zorvbsl.exe's, and files without the block; the window itself needs a
# display (label display: scripts/windows-check.sh runs it under Xvfb).
get_property(zorv_file_version GLOBAL PROPERTY ZORV_FILE_VERSION)
set(zorv_fixture_file_version 4.3.2.1)
string(REPLACE "." "," zorv_fixture_file_commas ${zorv_fixture_file_version})
set(zorv_manifest_file ${PROJECT_BINARY_DIR}/src/window/win32/zorvbsl.manifest)
set(zorv_icon_file ${PROJECT_BINARY_DIR}/src/window/win32/zorvbsl.ico)
configure_file(window/win32/VersionFixture.rc.in ${CMAKE_CURRENT_BINARY_DIR}/VersionFixture.rc @ONLY)
add_library(zorv_other_block_fixture SHARED window/win32/OtherBlockFixture.c window/win32/OtherBlockFixture.rc)
set_target_properties(zorv_other_block_fixture PROPERTIES PREFIX "" RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
zorv_add_windows_test(version_resource_tests LABEL window
  SOURCES window/win32/VersionResourceTest.cpp ${CMAKE_CURRENT_BINARY_DIR}/VersionFixture.rc LIBS zorv_window_win32)
add_dependencies(version_resource_tests zorvbsl zorv_other_block_fixture web_parts_tests)
zorv_add_windows_test(zorvbsl_face_tests LABEL display
  SOURCES window/win32/FaceTest.cpp ${CMAKE_CURRENT_BINARY_DIR}/VersionFixture.rc LIBS zorv_window_win32 zorv_testhttp)
# The fixture's icon is the program's, drawn when zorvbsl is built.
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/VersionFixture.rc PROPERTIES OBJECT_DEPENDS ${zorv_icon_file})
add_dependencies(zorvbsl_face_tests zorvbsl)
foreach(t version_resource_tests zorvbsl_face_tests)
  target_compile_definitions(${t} PRIVATE ZORV_FILE_VERSION="${zorv_file_version}"
    ZORV_FIXTURE_FILE_VERSION="${zorv_fixture_file_version}")
  target_include_directories(${t} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/window/win32)
endforeach()
# zorvbsl.exe driven from another process on a simulated sensor
# (scripts/windows-check.sh: ZORV_SIM_PORT, ZORV_SHOTS).
zorv_add_windows_test(zorvbsl_exe_tests LABEL display-sim
  SOURCES window/win32/ZorvBSLDriver.cpp LIBS zorv_window_win32 zorv_testhttp)
target_compile_definitions(zorvbsl_exe_tests PRIVATE ZORV_FILE_VERSION="${zorv_file_version}")
target_include_directories(zorvbsl_exe_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/window/win32)
add_dependencies(zorvbsl_exe_tests zorvbsl)
endif()
