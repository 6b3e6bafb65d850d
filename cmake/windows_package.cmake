# Makes the Windows package and checks what it holds (cmake -P; run by the `package` target, and by a
# test of the Windows build into a folder of its own):
#   NAME          Tavix-<version>-win64: the package is NAME.zip
#   OUTPUT_DIR    where it is made (its contents are laid out in OUTPUT_DIR/package/NAME first)
#   VST3_BUNDLE   the VST3 bundle of the build tree
#   CLAP_MODULE   Tavix.clap of the build tree
#   INSTALL_NOTE  the install note that goes into the package as INSTALL.txt
#   FONT_LICENSE  the licence of the font built into the modules, packed as FONT-LICENSE.txt
#   OBJCOPY, OBJDUMP  the binutils of the cross toolchain
#
# The modules of the build tree keep their symbols for debugging. The packaged copies are stripped;
# their debugging information goes into NAME-symbols beside the zip (Tavix.vst3.debug,
# Tavix.clap.debug), which each stripped module names (.gnu_debuglink) so that a debugger that finds
# the file beside the module reads it.
#
# The check reads the modules back out of the zip: neither carries debugging sections, and each
# exports its entry points and nothing else. The install note must not claim that there is no editor,
# and says where osmesa.dll goes; the built-in font's licence is there. Where the check fails, no zip
# is left.
foreach(_var NAME OUTPUT_DIR VST3_BUNDLE CLAP_MODULE INSTALL_NOTE FONT_LICENSE OBJCOPY OBJDUMP)
    if(NOT DEFINED ${_var} OR "${${_var}}" STREQUAL "")
        message(FATAL_ERROR "windows_package.cmake needs -D${_var}=...")
    endif()
endforeach()

set(_staging ${OUTPUT_DIR}/package)
set(_package ${_staging}/${NAME})
set(_zip ${OUTPUT_DIR}/${NAME}.zip)
set(_symbols ${OUTPUT_DIR}/${NAME}-symbols)
set(_check ${_staging}/${NAME}-check)
set(_vst3_in_bundle Tavix.vst3/Contents/x86_64-win/Tavix.vst3)

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE _result OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
    if(NOT _result EQUAL 0)
        list(JOIN ARGN " " _command)
        message(FATAL_ERROR "${_command} failed (${_result}):\n${_out}${_err}")
    endif()
endfunction()

# --- Pack -----------------------------------------------------------------------------------------
file(REMOVE_RECURSE ${_package} ${_symbols} ${_check})
file(REMOVE ${_zip})
file(MAKE_DIRECTORY ${_package} ${_symbols})
file(COPY ${VST3_BUNDLE}/ DESTINATION ${_package}/Tavix.vst3)
file(COPY ${CLAP_MODULE} DESTINATION ${_package})
file(COPY_FILE ${INSTALL_NOTE} ${_package}/INSTALL.txt)
file(COPY_FILE ${FONT_LICENSE} ${_package}/FONT-LICENSE.txt)

foreach(_module ${_vst3_in_bundle} Tavix.clap)
    get_filename_component(_file ${_module} NAME)
    run(${OBJCOPY} --only-keep-debug ${_package}/${_module} ${_symbols}/${_file}.debug)
    run(${OBJCOPY} --strip-all --add-gnu-debuglink=${_symbols}/${_file}.debug ${_package}/${_module})
endforeach()

run(${CMAKE_COMMAND} -E chdir ${_staging} ${CMAKE_COMMAND} -E tar cf ${_zip} --format=zip -- ${NAME})

# --- Check what the zip holds ---------------------------------------------------------------------
file(MAKE_DIRECTORY ${_check})
run(${CMAKE_COMMAND} -E chdir ${_check} ${CMAKE_COMMAND} -E tar xf ${_zip})
set(_root ${_check}/${NAME})
set(_problems "")

# Each module: its exports, as its export table names them, in the table's (sorted) order.
set(_exports_vst3 ExitDll GetPluginFactory InitDll)
set(_exports_clap clap_entry)
foreach(_module ${_vst3_in_bundle} Tavix.clap)
    set(_path ${_root}/${_module})
    get_filename_component(_format ${_module} LAST_EXT)
    string(SUBSTRING "${_format}" 1 -1 _format)
    if(NOT EXISTS ${_path})
        string(APPEND _problems "  ${_module} is not in the package\n")
        continue()
    endif()
    file(SIZE ${_path} _size)
    message(STATUS "${_module}: ${_size} bytes")

    execute_process(COMMAND ${OBJDUMP} -h ${_path} RESULT_VARIABLE _result OUTPUT_VARIABLE _sections)
    if(NOT _result EQUAL 0)
        string(APPEND _problems "  ${_module}: objdump -h failed\n")
    endif()
    string(REGEX MATCHALL "[ \t]\\.z?debug[A-Za-z0-9_.]*" _debug "${_sections}")
    if(_debug)
        string(REGEX REPLACE "[ \t]" "" _debug "${_debug}")
        list(JOIN _debug " " _debug)
        string(APPEND _problems "  ${_module} carries debugging sections: ${_debug}\n")
    endif()

    # objdump -p lists the export table's names as "[   n] name" lines after "[Ordinal/Name Pointer]".
    execute_process(COMMAND ${OBJDUMP} -p ${_path} RESULT_VARIABLE _result OUTPUT_VARIABLE _private)
    string(FIND "${_private}" "[Ordinal/Name Pointer] Table" _at)
    set(_exports "")
    if(_result EQUAL 0 AND _at GREATER_EQUAL 0)
        string(SUBSTRING "${_private}" ${_at} -1 _table)
        string(REGEX REPLACE "\n[ \t]*\n.*" "" _table "${_table}") # up to the table's end
        string(REGEX MATCHALL "\\[ *[0-9]+\\] [A-Za-z_][A-Za-z0-9_@]*" _entries "${_table}")
        foreach(_entry ${_entries})
            string(REGEX REPLACE "^\\[ *[0-9]+\\] " "" _entry "${_entry}")
            list(APPEND _exports ${_entry})
        endforeach()
    endif()
    if(NOT "${_exports}" STREQUAL "${_exports_${_format}}")
        string(APPEND _problems "  ${_module} exports [${_exports}], not [${_exports_${_format}}]\n")
    endif()
endforeach()

if(EXISTS ${_root}/INSTALL.txt)
    file(READ ${_root}/INSTALL.txt _note)
    string(TOLOWER "${_note}" _note)
    string(REGEX REPLACE "[ \t\r\n]+" " " _note "${_note}")
    if(_note MATCHES "no editor")
        string(APPEND _problems "  INSTALL.txt says there is no editor\n")
    endif()
    if(NOT _note MATCHES "osmesa\\.dll")
        string(APPEND _problems "  INSTALL.txt does not say where osmesa.dll goes\n")
    endif()
else()
    string(APPEND _problems "  INSTALL.txt is not in the package\n")
endif()

# The built-in font's licence asks that its notice travel with every copy.
if(NOT EXISTS ${_root}/FONT-LICENSE.txt)
    string(APPEND _problems "  FONT-LICENSE.txt is not in the package\n")
endif()

file(REMOVE_RECURSE ${_check})
if(_problems)
    file(REMOVE ${_zip}) # nothing unfit to ship is left where the package is looked for
    message(FATAL_ERROR "The package ${NAME}.zip is not fit to ship:\n${_problems}")
endif()
message(STATUS "Packed and checked ${_zip}")
