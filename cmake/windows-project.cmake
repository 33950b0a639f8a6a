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
