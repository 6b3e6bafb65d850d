# Compiler settings shared by every target of the project.
add_library(tavix_options INTERFACE)
target_compile_options(tavix_options INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow=local -Wno-missing-field-initializers
    $<$<COMPILE_LANGUAGE:CXX>:-fno-gnu-unique>)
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

# tavix_add_library(<name> <dir>): a static library made of every source in <dir>.
function(tavix_add_library name)
    file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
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
