# The Linux module: src/frame and src/linux, resolved against the Node.js
# that loads it (Node-API and libuv come from the host process).
add_library(corvane MODULE ${CORVANE_SOURCES})
set_target_properties(corvane PROPERTIES PREFIX "" SUFFIX ".node")
target_include_directories(corvane PRIVATE ${CORVANE_INCLUDES})
target_compile_definitions(corvane PRIVATE ${CORVANE_DEFINITIONS})
target_compile_options(corvane PRIVATE -Wall -Wextra)
target_link_libraries(corvane PRIVATE pthread)
# Only the module's entry point is exported, and the module's own code binds
# to its own definitions: the node executable exports C++ template code of
# its own, which must never stand in for the module's.
set_target_properties(corvane PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
target_link_options(corvane PRIVATE -Wl,-Bsymbolic)
if(NOT CORVANE_SANITIZE)
  # The C++ runtime inside the module: a user's machine needs only glibc.
  target_link_options(corvane PRIVATE -static-libstdc++ -static-libgcc -Wl,--exclude-libs,ALL)
endif()

if(CORVANE_UNIT_TESTS)
  find_package(GTest REQUIRED)
  file(GLOB UNIT_TEST_SOURCES CONFIGURE_DEPENDS test/cpp/linux/*.cc)
  # The pure rules, tested as tables without Node.js: Linux's own and the
  # shared ones (test/cpp/line_options_test.cc, test/cpp/known_errors_test.cc).
  add_executable(unit_tests ${UNIT_TEST_SOURCES} test/cpp/line_options_test.cc test/cpp/known_errors_test.cc
                 src/frame/system_error.cc src/frame/line_options.cc
                 src/linux/system_error.cc src/linux/port/line_settings.cc
                 src/linux/transfer/marked_input.cc src/linux/transfer/marked_stream.cc src/linux/events/uevent.cc)
  target_include_directories(unit_tests PRIVATE "${CMAKE_SOURCE_DIR}/src")
  target_link_libraries(unit_tests PRIVATE GTest::gtest_main)
endif()

if(NOT CMAKE_CROSSCOMPILING)
  # The ioctl double that the modem-line tests preload (test/linux/doubles).
  add_library(ioctl_double SHARED test/linux/doubles/ioctl_double.c)
  target_link_libraries(ioctl_double PRIVATE dl)
endif()
