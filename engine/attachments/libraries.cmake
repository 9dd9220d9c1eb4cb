# The exported TIFF and JPEG functions sit on libtiff, libgeotiff and libjpeg (62-turbo).
find_package(TIFF REQUIRED)
find_package(JPEG REQUIRED)
find_path(GEOTIFF_INCLUDE_DIR geotiffio.h PATH_SUFFIXES geotiff REQUIRED)
find_library(GEOTIFF_LIBRARY NAMES geotiff REQUIRED)
target_include_directories(krtengine PRIVATE ${GEOTIFF_INCLUDE_DIR})
target_link_libraries(krtengine PUBLIC TIFF::TIFF JPEG::JPEG ${GEOTIFF_LIBRARY})
