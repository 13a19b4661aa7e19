# Helpers shared by the layer folders.

# tavlo_add_layer(<target> SOURCES ... [PUBLIC ...] [PRIVATE ...]): a static library of the
# listed sources. PUBLIC: what its headers need, and so whoever includes them; PRIVATE: what only
# its own sources use.
function(tavlo_add_layer target)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  add_library(${target} STATIC ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
endfunction()

# tavlo_add_tests(<dir> <label> LIBS ...): one GoogleTest executable per tests/<dir>/*_test.cpp,
# named after its folder and file (tests/engine/mail/report_mail_test.cpp is
# engine_mail_report_mail_test), so a file is named after what it tests and needs no prefix,
# and registered with CTest under <label>.
function(tavlo_add_tests dir label)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${dir}/*_test.cpp)
  cmake_path(NORMAL_PATH dir OUTPUT_VARIABLE folder)
  string(REGEX REPLACE "/$" "" folder "${folder}")
  string(REPLACE "/" "_" folder "${folder}")
  foreach(src ${srcs})
    get_filename_component(name ${src} NAME_WE)
    set(exe ${folder}_${name})
    add_executable(${exe} ${src})
    # tavlo_testsupport brings main(): it gives every test a home folder inside the build folder.
    target_link_libraries(${exe} PRIVATE ${ARG_LIBS} tavlo_testsupport GTest::gmock GTest::gtest)
    gtest_discover_tests(${exe}
      DISCOVERY_TIMEOUT 60
      PROPERTIES
        LABELS ${label}
        TIMEOUT 300)
  endforeach()
endfunction()
