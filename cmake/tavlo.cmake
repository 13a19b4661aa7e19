# Helpers shared by the layer folders.

# tavlo_qt_generators(<target> <library>...): Qt's code generators (moc, uic, rcc) for `target`
# when one of the libraries it links is Qt or a target that uses them. Set for every target, they
# would put an autogen step, which waits for every library the target links, before the
# compiles of each Qt-free layer and test too: a header change that breaks several layers would
# then be reported one layer at a time. The autogen step of a Qt target waits for no library
# either, as moc reads only sources and headers, none of them generated.
function(tavlo_qt_generators target)
  foreach(lib ${ARGN})
    set(qt OFF)
    if(lib MATCHES "^Qt6::")
      set(qt ON)
    elseif(TARGET ${lib} AND NOT lib MATCHES "::")
      get_target_property(qt ${lib} AUTOMOC)
    endif()
    if(qt)
      set_target_properties(${target} PROPERTIES AUTOMOC ON AUTOUIC ON AUTORCC ON AUTOGEN_ORIGIN_DEPENDS OFF)
      return()
    endif()
  endforeach()
endfunction()

# tavlo_add_layer(<target> SOURCES ... [PUBLIC ...] [PRIVATE ...]): a static library of the
# listed sources. PUBLIC: what its headers need, and so whoever includes them; PRIVATE: what only
# its own sources use.
function(tavlo_add_layer target)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  add_library(${target} STATIC ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
  tavlo_qt_generators(${target} ${ARG_PUBLIC} ${ARG_PRIVATE})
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
    tavlo_qt_generators(${exe} ${ARG_LIBS})
    gtest_discover_tests(${exe}
      DISCOVERY_TIMEOUT 60
      PROPERTIES
        LABELS ${label}
        TIMEOUT 300)
  endforeach()
endfunction()
