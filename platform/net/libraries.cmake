find_package(CURL REQUIRED)
target_link_libraries(krtplatform PRIVATE CURL::libcurl)
