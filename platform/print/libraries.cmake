# The print piece lists and feeds the CUPS destinations and writes its pages as PDF with cairo.
find_package(Cups REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(KRT_CAIRO REQUIRED IMPORTED_TARGET cairo)
target_link_libraries(krtplatform PRIVATE Cups::Cups PkgConfig::KRT_CAIRO)
