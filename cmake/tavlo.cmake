# Helpers shared by the layer folders.

# tavlo_sources(<out-var> <dir>): the .cpp files directly inside <dir> (not its subfolders).
function(tavlo_sources out dir)
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  set(${out} ${srcs} PARENT_SCOPE)
endfunction()

# tavlo_add_layer(<target> <dir> LIBS ...): a static library of the .cpp files in <dir>.
function(tavlo_add_layer target dir)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  tavlo_sources(srcs ${dir})
  add_library(${target} STATIC ${srcs})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${target} PUBLIC ${ARG_LIBS})
endfunction()

# tavlo_add_tests(<dir> <label> LIBS ...): one GoogleTest executable per tests/<dir>/*_test.cpp,
# named <label>_<file name> and registered with CTest under <label>.
function(tavlo_add_tests dir label)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${dir}/*_test.cpp)
  foreach(src ${srcs})
    get_filename_component(name ${src} NAME_WE)
    set(exe ${label}_${name})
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
