# Included right after project(Velumbrant) in a MinGW cross build.
# The Windows libtiff is a static archive that needs zlib and libjpeg on the
# link line, which FindTIFF does not record; attach them to the imported target
# once here so every later find_package(TIFF) reuses the completed target.
# Static archives only: a DLL import library (libz.dll.a) would bring back a
# runtime DLL that an editor's folder does not hold.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)
find_package(JPEG REQUIRED)
find_package(TIFF REQUIRED)
set_property(TARGET TIFF::TIFF APPEND PROPERTY INTERFACE_LINK_LIBRARIES JPEG::JPEG ZLIB::ZLIB)

# Test programs use a few POSIX calls (setenv, mkdtemp, ...) that Windows' C
# runtime spells differently: every *_tests executable gets the equivalents
# force-included, once the whole tree has been read.
set(_VELUM_POSIX_COMPAT "${CMAKE_CURRENT_LIST_DIR}/../tests/windows/posix_compat.h")
function(_velum_windows_test_compat dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "EXECUTABLE" AND t MATCHES "_tests$")
      target_compile_options(${t} PRIVATE -include ${_VELUM_POSIX_COMPAT})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(s IN LISTS subdirs)
    _velum_windows_test_compat(${s})
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _velum_windows_test_compat ${CMAKE_SOURCE_DIR})
