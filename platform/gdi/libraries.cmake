# The gdi piece draws text with FreeType (faces found through fontconfig) and writes PNG with libpng.
find_package(Freetype REQUIRED)
find_package(Fontconfig REQUIRED)
find_package(PNG REQUIRED)
target_link_libraries(krtplatform PRIVATE Freetype::Freetype Fontconfig::Fontconfig PNG::PNG)
