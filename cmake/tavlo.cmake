# Helpers shared by the layer folders.

# tavlo_sources(<out-var> <dir>): the .cpp files directly inside <dir> (not its subfolders).
function(tavlo_sources out dir)
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  set(${out} ${srcs} PARENT_SCOPE)
endfunction()

# tavlo_add_layer(<target> <dir> LIBS ...): a static library of the .cpp files in <dir>.
# A folder with no sources yet becomes an interface library, so dependents still link.
function(tavlo_add_layer target dir)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  tavlo_sources(srcs ${dir})
  if(srcs)
    add_library(${target} STATIC ${srcs})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(${target} PUBLIC ${ARG_LIBS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(${target} INTERFACE ${ARG_LIBS})
  endif()
endfunction()

# tavlo_add_tests(<dir> <label> LIBS ...): one GoogleTest executable per tests/<dir>/*_test.cpp,
# registered with CTest under <label>.
function(tavlo_add_tests dir label)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${dir}/*_test.cpp)
  string(REPLACE "/" "_" prefix ${dir})
  foreach(src ${srcs})
    get_filename_component(name ${src} NAME_WE)
    set(exe ${prefix}_${name})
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
