# Third-party libraries: Debian's packages natively, the set-up script's mingw
# builds (and Debian's googletest sources) for the Windows targets.
if(CMAKE_CROSSCOMPILING AND WIN32)
  set(K270_DEPS_PREFIX "/opt/k270-deps" CACHE PATH "Prefix of the mingw builds of TinyXML and minizip")
  set(K270_TRIPLET_DEPS "${K270_DEPS_PREFIX}/${K270_MINGW_TRIPLET}")

  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/_deps/googletest" EXCLUDE_FROM_ALL SYSTEM)

  add_library(k270_zlib INTERFACE)
  target_link_libraries(k270_zlib INTERFACE z)
  add_library(ZLIB::ZLIB ALIAS k270_zlib)

  add_library(k270_tinyxml STATIC IMPORTED GLOBAL)
  set_target_properties(k270_tinyxml PROPERTIES
    IMPORTED_LOCATION "${K270_TRIPLET_DEPS}/lib/libtinyxml.a"
    INTERFACE_INCLUDE_DIRECTORIES "${K270_TRIPLET_DEPS}/include"
    INTERFACE_COMPILE_DEFINITIONS TIXML_USE_STL)
  add_library(k270_minizip STATIC IMPORTED GLOBAL)
  set_target_properties(k270_minizip PROPERTIES
    IMPORTED_LOCATION "${K270_TRIPLET_DEPS}/lib/libminizip.a"
    INTERFACE_INCLUDE_DIRECTORIES "${K270_TRIPLET_DEPS}/include"
    INTERFACE_LINK_LIBRARIES z)
  add_library(k270_boost INTERFACE)
  target_include_directories(k270_boost SYSTEM INTERFACE "${K270_DEPS_PREFIX}/boost-include")
else()
  find_package(GTest REQUIRED)
  find_package(ZLIB REQUIRED)
  find_package(benchmark QUIET)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
  add_library(k270_minizip INTERFACE)
  target_link_libraries(k270_minizip INTERFACE PkgConfig::MINIZIP)
  add_library(k270_tinyxml INTERFACE)
  target_link_libraries(k270_tinyxml INTERFACE tinyxml)
  target_compile_definitions(k270_tinyxml INTERFACE TIXML_USE_STL)
  add_library(k270_boost INTERFACE)
endif()
