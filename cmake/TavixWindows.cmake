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

# The licence of DejaVu Sans, the font built into the modules (Debian's fonts-dejavu-core).
set(TAVIX_FONT_LICENSE_FILE /usr/share/doc/fonts-dejavu-core/copyright CACHE FILEPATH
    "Licence of the font built into the modules, shipped in the Windows package")

# The Windows package: a zip of both modules, stripped, laid out as they are installed, with a short
# install note (the `package` target; windows_package.cmake packs it and checks what the zip holds).
# Called once the module targets exist.
function(tavix_add_windows_package)
    tavix_windows_package_command(_command ${CMAKE_BINARY_DIR})
    add_custom_target(package
        COMMAND ${_command}
        DEPENDS tavix_clap_module tavix_vst3
        COMMENT "Packing Tavix-${PROJECT_VERSION}-win64.zip"
        VERBATIM)
endfunction()

# tavix_windows_package_command(<variable> <folder>): the command that packs the modules of the build
# tree into <folder> and checks the package.
function(tavix_windows_package_command variable folder)
    set(${variable}
        ${CMAKE_COMMAND}
        -DNAME=Tavix-${PROJECT_VERSION}-win64
        -DOUTPUT_DIR=${folder}
        -DVST3_BUNDLE=${TAVIX_VST3_BUNDLE_DIR}
        -DCLAP_MODULE=$<TARGET_FILE:tavix_clap_module>
        -DINSTALL_NOTE=${PROJECT_SOURCE_DIR}/resources/windows/INSTALL.txt
        -DFONT_LICENSE=${TAVIX_FONT_LICENSE_FILE}
        -DOBJCOPY=${CMAKE_OBJCOPY}
        -DOBJDUMP=${CMAKE_OBJDUMP}
        -P ${PROJECT_SOURCE_DIR}/cmake/windows_package.cmake
        PARENT_SCOPE)
endfunction()
