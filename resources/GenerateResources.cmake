# Turns the resource table and the files it names into one C++ source that holds every resource as bytes,
# so that the module carries its resources in itself and reads no file at run time.
#
# cmake -DTABLE=<table> -DOUTPUT=<source to write> -DMODULE_NAME=<name> -P GenerateResources.cmake

cmake_minimum_required(VERSION 3.25)

foreach(required TABLE OUTPUT MODULE_NAME)
    if(NOT DEFINED ${required})
        message(FATAL_ERROR "GenerateResources.cmake needs -D${required}=...")
    endif()
endforeach()
get_filename_component(SOURCE_DIR "${TABLE}" DIRECTORY)
get_filename_component(TABLE_NAME "${TABLE}" NAME)

set(HEX_DIGITS "0123456789abcdef")

# Appends `value` as `size` little-endian bytes (hex digits) to the variable named by `out`.
function(append_le out value size)
    set(hex "${${out}}")
    math(EXPR last "${size} - 1")
    foreach(i RANGE 0 ${last})
        math(EXPR byte "(${value} >> (8 * ${i})) & 255")
        math(EXPR high "${byte} / 16")
        math(EXPR low "${byte} % 16")
        string(SUBSTRING "${HEX_DIGITS}" ${high} 1 h)
        string(SUBSTRING "${HEX_DIGITS}" ${low} 1 l)
        string(APPEND hex "${h}${l}")
    endforeach()
    set(${out} "${hex}" PARENT_SCOPE)
endfunction()

function(check_integer where value low high)
    if(NOT value MATCHES "^-?[0-9]+$")
        message(FATAL_ERROR "${where}: \"${value}\" is not an integer")
    endif()
    if(value LESS low OR value GREATER high)
        message(FATAL_ERROR "${where}: ${value} lies outside ${low}..${high}")
    endif()
endfunction()

# A ".fields" file: one field per line ("name kind value"), kinds int16, int32 and cstr (8-bit text and a
# terminating zero), packed in file order behind the 32-bit length of the packed fields.
function(pack_fields path out)
    file(STRINGS "${path}" lines ENCODING UTF-8)
    file(RELATIVE_PATH name "${SOURCE_DIR}" "${path}")
    set(body "")
    set(number 0)
    foreach(line IN LISTS lines)
        math(EXPR number "${number} + 1")
        if(line MATCHES "^[ \t]*(#.*)?$")
            continue()
        endif()
        set(where "${name}:${number}")
        if(NOT line MATCHES "^([A-Za-z0-9_]+)[ \t]+(int16|int32|cstr)[ \t]+(.*)$")
            message(FATAL_ERROR "${where}: expected \"name kind value\"")
        endif()
        set(kind "${CMAKE_MATCH_2}")
        set(value "${CMAKE_MATCH_3}")
        if(kind STREQUAL "int16")
            check_integer("${where}" "${value}" -32768 32767)
            append_le(body ${value} 2)
        elseif(kind STREQUAL "int32")
            check_integer("${where}" "${value}" -2147483648 2147483647)
            append_le(body ${value} 4)
        else()
            string(HEX "${value}" text)
            string(APPEND body "${text}00")
        endif()
    endforeach()
    string(LENGTH "${body}" digits)
    math(EXPR size "${digits} / 2")
    set(packed "")
    append_le(packed ${size} 4)
    set(${out} "${packed}${body}" PARENT_SCOPE)
endfunction()

# The bytes of a content column as hex digits.
function(content_bytes where content out)
    if(content MATCHES "^@(.+)$")
        set(path "${SOURCE_DIR}/${CMAKE_MATCH_1}")
        if(NOT EXISTS "${path}")
            message(FATAL_ERROR "${where}: no file ${CMAKE_MATCH_1}")
        endif()
        if(path MATCHES "\\.fields$")
            pack_fields("${path}" hex)
        else()
            file(READ "${path}" hex HEX)
            string(TOLOWER "${hex}" hex)
            # The final line break of a text file is the editor's, not part of the resource.
            string(REGEX REPLACE "(0d)?0a$" "" hex "${hex}")
        endif()
    else()
        string(HEX "${content}" hex)
    endif()
    set(${out} "${hex}" PARENT_SCOPE)
endfunction()

file(STRINGS "${TABLE}" lines ENCODING UTF-8)
set(arrays "")
set(entries "")
set(seen "")
set(count 0)
set(number 0)
foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(line MATCHES "^[ \t]*(#.*)?$")
        continue()
    endif()
    set(where "${TABLE_NAME}:${number}")
    if(NOT line MATCHES "^([A-Za-z#]([A-Za-z#][A-Za-z#][A-Za-z#]))[ \t]+([0-9]+)[ \t]+([0-9]+)[ \t]+(.*)$")
        message(FATAL_ERROR "${where}: expected \"type id item content\"")
    endif()
    set(type "${CMAKE_MATCH_1}")
    set(id "${CMAKE_MATCH_3}")
    set(item "${CMAKE_MATCH_4}")
    set(content "${CMAKE_MATCH_5}")
    check_integer("${where}" "${id}" 0 32767)
    if(type STREQUAL "STR#")
        if(item LESS 1)
            message(FATAL_ERROR "${where}: string-list items count from 1")
        endif()
    elseif(type STREQUAL "GICN")
        if(item LESS 1)
            message(FATAL_ERROR "${where}: an icon's item is its size in pixels")
        endif()
    elseif(NOT item EQUAL 0)
        message(FATAL_ERROR "${where}: only string-list items and icons have an item number")
    endif()
    set(key "${type}/${id}/${item}")
    if(key IN_LIST seen)
        message(FATAL_ERROR "${where}: ${type} ${id} item ${item} stands twice")
    endif()
    list(APPEND seen "${key}")

    content_bytes("${where}" "${content}" hex)
    string(LENGTH "${hex}" digits)
    math(EXPR size "${digits} / 2")
    # Every byte as a hex escape, 24 bytes to a line in adjacent literals. The literal's own zero is not
    # counted in the size.
    set(literal "")
    set(offset 0)
    while(offset LESS digits)
        string(SUBSTRING "${hex}" ${offset} 48 chunk)
        string(REGEX REPLACE "(..)" "\\\\x\\1" chunk "${chunk}")
        string(APPEND literal "\n    \"${chunk}\"")
        math(EXPR offset "${offset} + 48")
    endwhile()
    if(literal STREQUAL "")
        set(literal "\n    \"\"")
    endif()
    string(APPEND arrays "// ${type} ${id} item ${item}\nconstexpr char resource${count}[] =${literal};\n")

    string(HEX "${type}" typeHex)
    string(APPEND entries "    {0x${typeHex}u, ${id}, ${item}, resource${count}, ${size}u},\n")
    math(EXPR count "${count} + 1")
endforeach()

set(source "// Generated from resources/${TABLE_NAME} at build time; edit the table and the files it names.

#include \"Resources.hpp\"

namespace {

${arrays}
constexpr RSResourceEntry entries[] = {
${entries}};

} // namespace

namespace resources {

const RSModuleTable& CompiledResourceTable() {
    static constexpr RSModuleTable table{\"${MODULE_NAME}\", entries, ${count}u};
    return table;
}

} // namespace resources
")

file(WRITE "${OUTPUT}" "${source}")
