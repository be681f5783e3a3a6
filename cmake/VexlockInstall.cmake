# Install helpers shared by the programs' lists.

# vexlock_install_gzipped(FILE DESTINATION [NAME name]): installs FILE as DESTINATION/name.gz
# (name defaults to FILE's own), compressed with gzip -9n: no name or time stamp inside, so
# the package comes out the same from the same sources, as Debian asks.
function(vexlock_install_gzipped file destination)
    cmake_parse_arguments(ARG "" "NAME" "" ${ARGN})
    get_filename_component(name "${file}" NAME)
    if(ARG_NAME)
        set(name "${ARG_NAME}")
    endif()
    set(out "${CMAKE_BINARY_DIR}/gzipped/${destination}/${name}.gz")
    get_filename_component(out_dir "${out}" DIRECTORY)
    file(MAKE_DIRECTORY "${out_dir}")
    add_custom_command(OUTPUT "${out}"
        COMMAND sh -c [[gzip -9n -c "$1" >"$2"]] sh "${file}" "${out}"
        DEPENDS "${file}" VERBATIM)
    string(MAKE_C_IDENTIFIER "gzip_${destination}_${name}" target)
    add_custom_target(${target} ALL DEPENDS "${out}")
    install(FILES "${out}" DESTINATION "${destination}")
endfunction()

# vexlock_add_man_page(PAGE [LANGUAGE lang]): installs a manual page gzipped under
# share/man/manN, N being the page's last extension (vexlock.1 goes to man1), or with LANGUAGE
# under share/man/<lang>/manN, where man finds it under that language's locales. A PAGE ending
# in .in is first configured with the project's @VARIABLES@ (the version, the default password).
# tests/packaging checks every page added here with man --warnings.
function(vexlock_add_man_page page)
    cmake_parse_arguments(ARG "" "LANGUAGE" "" ${ARGN})
    get_filename_component(page "${page}" ABSOLUTE)
    get_filename_component(name "${page}" NAME)
    set(subdir "")
    if(ARG_LANGUAGE)
        set(subdir "${ARG_LANGUAGE}/")
    endif()
    if(name MATCHES "\\.in$")
        string(REGEX REPLACE "\\.in$" "" name "${name}")
        configure_file("${page}" "${CMAKE_BINARY_DIR}/man/${subdir}${name}" @ONLY)
        set(page "${CMAKE_BINARY_DIR}/man/${subdir}${name}")
    endif()
    if(NOT name MATCHES "\\.([1-9])$")
        message(FATAL_ERROR "${name}: a manual page's name ends in its section, as in vexlock.1")
    endif()
    vexlock_install_gzipped("${page}" "${CMAKE_INSTALL_MANDIR}/${subdir}man${CMAKE_MATCH_1}")
    set_property(GLOBAL APPEND PROPERTY VEXLOCK_MAN_PAGES "${page}")
    # What the page's test is called: ru/vexlock.1 beside vexlock.1.
    set_property(GLOBAL APPEND PROPERTY VEXLOCK_MAN_PAGE_NAMES "${subdir}${name}")
endfunction()
