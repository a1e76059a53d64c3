# Compile options shared by every target, and the pieces each build needs.
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

add_compile_options(-Wall -Wextra -Wno-unused-parameter)
# Every build is free of warnings, and stays so: a warning fails the compile (-Werror) of every target
# made after this one, on every toolchain. Third-party code that is compiled here (GoogleTest for the
# mingw builds) is let off by its targets. "cmake --compile-no-warning-as-error" lets a newer
# compiler's new warnings through for a try.
set(CMAKE_COMPILE_WARNING_AS_ERROR ON)

if(WIN32)
  # The product runs on machines without the mingw runtime DLLs.
  add_link_options(-static -static-libgcc -static-libstdc++)
  add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(TARVEL_WINE_LOADER /usr/lib/wine/wine)
  else()
    set(TARVEL_WINE_LOADER /usr/lib/wine/wine64)
  endif()
  set(TARVEL_WINE_RUN ${CMAKE_BINARY_DIR}/wine-run)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/wine-run.in ${TARVEL_WINE_RUN} @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/wine-test.in ${CMAKE_BINARY_DIR}/wine-test @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-test)
endif()

if(TARVEL_FUZZ)
  # Every library the targets link is instrumented for the fuzzer and checked by the sanitizers. Boost's
  # headers use what clang calls deprecated.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined,float-cast-overflow -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined,float-cast-overflow -Wno-deprecated-declarations)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
elseif(TARVEL_SANITIZE AND NOT WIN32)
  # float-cast-overflow is not part of "undefined": a double out of an integer's range is caught too.
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined,float-cast-overflow)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
endif()

# Boost is used header-only. The cross compilers must not see the host's /usr/include, so they get
# a folder that holds nothing but a link to Boost's headers; targets include it as a system folder, so
# that what a Boost release warns of in its own headers never fails our build.
set(TARVEL_BOOST_INCLUDE ${CMAKE_BINARY_DIR}/boost-include)
file(MAKE_DIRECTORY ${TARVEL_BOOST_INCLUDE})
if(NOT EXISTS ${TARVEL_BOOST_INCLUDE}/boost)
  file(CREATE_LINK /usr/include/boost ${TARVEL_BOOST_INCLUDE}/boost SYMBOLIC)
endif()
