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
