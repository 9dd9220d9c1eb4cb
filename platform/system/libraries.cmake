# The speech recogniser's library is loaded at run time; its models lie where its package says.
target_link_libraries(krtplatform PRIVATE ${CMAKE_DL_LIBS})
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_get_variable(krt_pocketsphinx_modeldir pocketsphinx modeldir)
endif()
if(krt_pocketsphinx_modeldir)
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/speech_recognizer.cpp PROPERTIES
    COMPILE_DEFINITIONS KRT_POCKETSPHINX_MODELDIR="${krt_pocketsphinx_modeldir}")
endif()
