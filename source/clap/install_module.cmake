# Installs one plug-in module (a file, or a bundle folder) into a folder of the user's home.
#   cmake -DMODULE=<path> -DDEST=<folder under $HOME, e.g. .clap> -P install_module.cmake
# The new copy is written beside the old one and renamed over it, so that a host that has the old
# module mapped keeps a valid file and never sees a half-written one.
if(NOT DEFINED MODULE OR NOT DEFINED DEST)
    message(FATAL_ERROR "install_module.cmake: MODULE and DEST are required")
endif()
if(NOT EXISTS "${MODULE}")
    message(FATAL_ERROR "install_module.cmake: ${MODULE} does not exist (build it first)")
endif()
if("$ENV{HOME}" STREQUAL "")
    message(FATAL_ERROR "install_module.cmake: HOME is not set")
endif()
get_filename_component(_name "${MODULE}" NAME)
set(_dir "$ENV{HOME}/${DEST}")
set(_target "${_dir}/${_name}")
set(_staging "${_dir}/.${_name}.installing")
file(MAKE_DIRECTORY "${_dir}")
file(REMOVE_RECURSE "${_staging}")
if(IS_DIRECTORY "${MODULE}")
    file(COPY "${MODULE}/" DESTINATION "${_staging}")
    # A folder cannot be renamed over a non-empty one: the old bundle goes first.
    file(REMOVE_RECURSE "${_target}")
else()
    file(COPY_FILE "${MODULE}" "${_staging}")
endif()
file(RENAME "${_staging}" "${_target}")
message(STATUS "Installed ${_target}")
