# Packages of the program made with CPack.
#
#   cpack            (in the build folder)
#
# makes tenzor-VERSION-win64.zip in a Windows build, and in a Linux build
# tenzor-VERSION-linux-x86_64.tar.gz (the machine's own processor).  Each
# unpacks into one folder of the same name that holds the program, the
# sample inputs/TENZOR.TXT beside it and README.md: the layout the program
# reads its input from, ready to run where it is unpacked.  Beside each package
# CPack writes its SHA-256 checksum, NAME.sha256.

# Only this component goes into the packages, whatever else a subproject
# installs.
set(tenzor_package_component tenzor)

install(TARGETS tenzor
    RUNTIME DESTINATION .
    COMPONENT ${tenzor_package_component})
install(FILES ${PROJECT_SOURCE_DIR}/inputs/TENZOR.TXT
    DESTINATION inputs
    COMPONENT ${tenzor_package_component})
install(FILES ${PROJECT_SOURCE_DIR}/README.md
    DESTINATION .
    COMPONENT ${tenzor_package_component})

if(WIN32)
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
        set(tenzor_package_system win64)
    else()
        set(tenzor_package_system win32)
    endif()
    set(CPACK_GENERATOR ZIP)
else()
    string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" tenzor_package_system)
    set(CPACK_GENERATOR TGZ)
endif()

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VENDOR "tenzor")
set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-${tenzor_package_system})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};${tenzor_package_component};/")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_VERBATIM_VARIABLES ON)

# The package made, unpacked and its program run on the sample.
if(tenzor_tests_built)
    if(CPACK_GENERATOR STREQUAL "ZIP")
        set(tenzor_package_file ${CPACK_PACKAGE_FILE_NAME}.zip)
    else()
        set(tenzor_package_file ${CPACK_PACKAGE_FILE_NAME}.tar.gz)
    endif()
    add_test(NAME package.sample_runs_from_the_unpacked_folder
        COMMAND ${CMAKE_COMMAND}
                -D package_config=${PROJECT_BINARY_DIR}/CPackConfig.cmake
                -D package_file=${tenzor_package_file}
                -D package_folder=${CPACK_PACKAGE_FILE_NAME}
                -D package_work=${PROJECT_BINARY_DIR}/package-check
                -D program_name=$<TARGET_FILE_NAME:tenzor>
                -D sample_input=${PROJECT_SOURCE_DIR}/inputs/TENZOR.TXT
                -D readme=${PROJECT_SOURCE_DIR}/README.md
                -D sample_case=${PROJECT_SOURCE_DIR}/tests/cases/sample
                -D static_program=${tenzor_static_program}
                -P ${PROJECT_SOURCE_DIR}/cmake/check_package.cmake
                -- ${CMAKE_CROSSCOMPILING_EMULATOR})
    # CPack first brings the build up to date, which must not relink a
    # program that another test is running.
    set_tests_properties(package.sample_runs_from_the_unpacked_folder PROPERTIES RUN_SERIAL ON)
endif()

include(CPack)
