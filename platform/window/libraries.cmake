# The window piece's X11 backend uses Xlib (tests read window pixels back through it too).
find_package(X11 REQUIRED)
target_link_libraries(krtplatform PUBLIC X11::X11)
