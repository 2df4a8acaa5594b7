# Makes the package with CPack in a folder of its own, unpacks it, checks
# that it holds exactly one folder with the program, the sample and the
# README, that a static program needs no shared library,
# that the package's checksum file is right, and runs the program there,
# from another working directory and with no standard input, on the sample
# it ships with:
#
#   cmake -D package_config=BUILD/CPackConfig.cmake -D package_file=NAME.zip
#         -D package_folder=NAME -D package_work=FOLDER -D program_name=tenzor.exe
#         -D sample_input=inputs/TENZOR.TXT -D readme=README.md
#         -D sample_case=tests/cases/sample
#         [-D static_program=ON]
#         -P check_package.cmake [-- LAUNCHER WORD...]
#
# The launcher words, e.g. the emulator of a cross build, start the program.

cmake_minimum_required(VERSION 3.20)

foreach(variable IN ITEMS package_config package_file package_folder package_work program_name
                          sample_input readme sample_case)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "check_package.cmake needs -D ${variable}=...")
    endif()
endforeach()

set(launcher)
set(after_dashes OFF)
math(EXPR last_argument "${CMAKE_ARGC} - 1")
foreach(n RANGE ${last_argument})
    if(after_dashes)
        list(APPEND launcher "${CMAKE_ARGV${n}}")
    elseif(CMAKE_ARGV${n} STREQUAL "--")
        set(after_dashes ON)
    endif()
endforeach()

set(failures)

file(REMOVE_RECURSE ${package_work})
file(MAKE_DIRECTORY ${package_work}/unpacked ${package_work}/elsewhere)
execute_process(
    COMMAND ${CMAKE_CPACK_COMMAND} --config ${package_config} -B ${package_work}
    RESULT_VARIABLE status
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
if(NOT status EQUAL 0 OR NOT EXISTS ${package_work}/${package_file})
    message(FATAL_ERROR "cpack made no ${package_file} (status ${status}):\n${output}")
endif()

file(ARCHIVE_EXTRACT INPUT ${package_work}/${package_file} DESTINATION ${package_work}/unpacked)
file(GLOB top_entries RELATIVE ${package_work}/unpacked ${package_work}/unpacked/*)
if(NOT top_entries STREQUAL package_folder)
    message(FATAL_ERROR "${package_file} unpacks into \"${top_entries}\", "
                        "not the one folder ${package_folder}")
endif()
set(folder ${package_work}/unpacked/${package_folder})

file(GLOB_RECURSE packed_files RELATIVE ${folder} ${folder}/*)
list(SORT packed_files)
set(expected_files README.md inputs/TENZOR.TXT ${program_name})
list(SORT expected_files)
if(NOT packed_files STREQUAL expected_files)
    list(APPEND failures "the folder holds \"${packed_files}\", expected \"${expected_files}\"")
endif()

foreach(pair IN ITEMS "inputs/TENZOR.TXT|${sample_input}" "README.md|${readme}")
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 packed)
    list(GET pair 1 source)
    if(EXISTS ${folder}/${packed})
        file(SHA256 ${folder}/${packed} packed_hash)
        file(SHA256 ${source} source_hash)
        if(NOT packed_hash STREQUAL source_hash)
            list(APPEND failures "${packed} is not a copy of ${source}")
        endif()
    endif()
endforeach()

# A static program loads nothing, not even a dynamic loader: whatever
# this machine has installed, the program needs none of it.
if(static_program)
    execute_process(
        COMMAND readelf --program-headers --dynamic ${folder}/${program_name}
        RESULT_VARIABLE status
        OUTPUT_VARIABLE headers
        ERROR_VARIABLE headers)
    if(NOT status EQUAL 0)
        list(APPEND failures "readelf cannot read the packaged program:\n${headers}")
    elseif(headers MATCHES "INTERP|\\(NEEDED\\)")
        list(APPEND failures "the packaged program is not static, it loads:\n${headers}")
    endif()
endif()

# CPack's checksum file, NAME.sha256, holds the package's SHA-256 and name.
set(checksum_file ${package_work}/${package_file}.sha256)
if(NOT EXISTS ${checksum_file})
    list(APPEND failures "cpack wrote no ${package_file}.sha256")
else()
    file(READ ${checksum_file} checksum_line)
    file(SHA256 ${package_work}/${package_file} package_hash)
    if(NOT checksum_line MATCHES "^${package_hash}  ${package_file}\n?$")
        list(APPEND failures "${package_file}.sha256 holds \"${checksum_line}\", not ${package_hash}")
    endif()
endif()

# The sample's expected output is the one of the case that has the same
# input.
file(SHA256 ${sample_input} sample_hash)
file(SHA256 ${sample_case}/TENZOR.TXT case_hash)
if(NOT sample_hash STREQUAL case_hash)
    message(FATAL_ERROR "${sample_case}/TENZOR.TXT is no longer the sample ${sample_input}")
endif()
file(READ ${sample_case}/expected.txt expected_output)

# The program's standard output comes back with CR LF folded to LF.
execute_process(
    COMMAND ${launcher} ${folder}/${program_name}
    WORKING_DIRECTORY ${package_work}/elsewhere
    INPUT_FILE /dev/null
    RESULT_VARIABLE status
    OUTPUT_VARIABLE output
    ERROR_VARIABLE errors
    TIMEOUT 120)
if(NOT status STREQUAL "0")
    list(APPEND failures "the packaged program ended with status \"${status}\": ${errors}")
endif()
if(NOT output STREQUAL expected_output)
    list(APPEND failures "the packaged program wrote:\n${output}\nexpected:\n${expected_output}")
endif()

if(failures)
    list(JOIN failures "\n" failures)
    message(FATAL_ERROR "${failures}")
endif()
message(STATUS "${package_file}: ${packed_files}; the sample ran from ${package_folder}")
