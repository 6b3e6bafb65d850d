# What the Windows build takes from the build machine (Debian packages), and the Windows package.

# Boost.Interprocess is header-only. The cross compiler sees Debian's Boost headers through a folder
# of the build tree that holds nothing but a link named boost, never through the build machine's
# /usr/include, whose other headers are not the target's.
set(TAVIX_BOOST_HEADERS /usr/include/boost CACHE PATH "Boost headers (the boost folder) for the cross build")
if(NOT EXISTS ${TAVIX_BOOST_HEADERS}/interprocess/windows_shared_memory.hpp)
    message(FATAL_ERROR "No Boost.Interprocess headers in ${TAVIX_BOOST_HEADERS}: install libboost-dev "
                        "or set TAVIX_BOOST_HEADERS")
endif()
set(_boost_root ${CMAKE_BINARY_DIR}/boost-headers)
file(MAKE_DIRECTORY ${_boost_root})
if(NOT EXISTS ${_boost_root}/boost)
    file(CREATE_LINK ${TAVIX_BOOST_HEADERS} ${_boost_root}/boost SYMBOLIC)
endif()
add_library(Boost::headers INTERFACE IMPORTED)
set_target_properties(Boost::headers PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${_boost_root})

# GoogleTest, built from Debian's sources (googletest) with the cross compiler.
set(TAVIX_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources for the cross build")

# The Windows package: a zip of both modules, laid out as they are installed, with a short install
# note (the `package` target). Called once the module targets exist.
function(tavix_add_windows_package)
    set(_name Tavix-${PROJECT_VERSION}-win64)
    set(_root ${CMAKE_BINARY_DIR}/package)
    set(_zip ${CMAKE_BINARY_DIR}/${_name}.zip)
    file(MAKE_DIRECTORY ${_root})
    add_custom_target(package
        COMMAND ${CMAKE_COMMAND} -E rm -rf ${_root}/${_name} ${_zip}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${_root}/${_name}
        COMMAND ${CMAKE_COMMAND} -E copy_directory ${TAVIX_VST3_BUNDLE_DIR} ${_root}/${_name}/Tavix.vst3
        COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:tavix_clap_module> ${_root}/${_name}/Tavix.clap
        COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/resources/windows/INSTALL.txt
                ${_root}/${_name}/INSTALL.txt
        COMMAND ${CMAKE_COMMAND} -E tar cf ${_zip} --format=zip -- ${_name}
        WORKING_DIRECTORY ${_root}
        DEPENDS tavix_clap_module tavix_vst3
        COMMENT "Packing ${_name}.zip"
        VERBATIM)
endfunction()
