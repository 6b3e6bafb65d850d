# Compiler settings shared by every target of the project.
add_library(tavix_options INTERFACE)
target_compile_options(tavix_options INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow=local -Wno-missing-field-initializers)
if(WIN32)
    # Windows 10 and later; no min/max macros from <windows.h>; M_PI and its kin from <cmath>, as on Linux.
    target_compile_definitions(tavix_options INTERFACE _WIN32_WINNT=0x0A00 WINVER=0x0A00 NOMINMAX _USE_MATH_DEFINES)
else()
    target_compile_options(tavix_options INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-fno-gnu-unique>)
endif()
if(TAVIX_WERROR)
    target_compile_options(tavix_options INTERFACE -Werror)
endif()
target_include_directories(tavix_options INTERFACE ${PROJECT_SOURCE_DIR}/source)

if(TAVIX_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()
if(TAVIX_TSAN)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()

# Sources of one platform carry its name at the end: *_win.cpp (Windows), *_posix.cpp and
# *_linux.cpp (Linux). tavix_platform_sources(<var> <files...>) drops those of other platforms.
function(tavix_platform_sources var)
    set(_srcs ${ARGN})
    if(WIN32)
        list(FILTER _srcs EXCLUDE REGEX "_(posix|linux)\\.(c|cpp)$")
    else()
        list(FILTER _srcs EXCLUDE REGEX "_win\\.(c|cpp)$")
    endif()
    set(${var} ${_srcs} PARENT_SCOPE)
endfunction()

# tavix_add_library(<name> [EXCLUDE <regex>]): a static library made of every source of the calling
# folder for this platform (but those matching <regex>).
function(tavix_add_library name)
    cmake_parse_arguments(L "" "EXCLUDE" "" ${ARGN})
    file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
    tavix_platform_sources(_srcs ${_srcs})
    if(L_EXCLUDE)
        list(FILTER _srcs EXCLUDE REGEX "${L_EXCLUDE}")
    endif()
    if(_srcs)
        add_library(${name} STATIC ${_srcs})
        target_link_libraries(${name} PUBLIC tavix_options)
    else()
        # Nothing built here yet: an interface target keeps the dependency graph intact.
        add_library(${name} INTERFACE)
        target_link_libraries(${name} INTERFACE tavix_options)
    endif()
endfunction()

# tavix_link(<target> <libs...>): links a subsystem target whether or not it has sources yet.
function(tavix_link name)
    get_target_property(_type ${name} TYPE)
    if(_type STREQUAL "INTERFACE_LIBRARY")
        target_link_libraries(${name} INTERFACE ${ARGN})
    else()
        target_link_libraries(${name} PUBLIC ${ARGN})
    endif()
endfunction()
