# The V8 reader inflates its streams with zlib's one-shot uncompress.
find_package(ZLIB REQUIRED)
target_link_libraries(krtengine PUBLIC ZLIB::ZLIB)
