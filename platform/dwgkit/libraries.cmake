# kitdump prints a drawing's model as the kit reads it.
add_executable(kitdump ${CMAKE_CURRENT_LIST_DIR}/kitdump/main.cpp)
target_link_libraries(kitdump PRIVATE krtplatform)
