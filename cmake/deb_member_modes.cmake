# Run by cpack once the package is made (CPACK_POST_BUILD_SCRIPTS). cpack writes the three
# members of a .deb (debian-binary, control.tar.*, data.tar.*) with the modes their files got
# from the umask it ran under, so a umask of 002 or 077 gives other bytes than 022. Each
# member's mode becomes 100644, what dpkg-deb writes under any umask. An ar member's header is
# 60 bytes of text: name (16), date (12), owner (6), group (6), mode (8), size (10), "`\n".
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    if(NOT package MATCHES [[\.deb$]])
        continue()
    endif()
    file(SIZE "${package}" total)
    file(READ "${package}" magic LIMIT 8)
    if(NOT magic STREQUAL "!<arch>\n")
        message(FATAL_ERROR "${package} is no ar archive")
    endif()
    set(offset 8)
    while(offset LESS total)
        file(READ "${package}" header OFFSET ${offset} LIMIT 60)
        string(SUBSTRING "${header}" 48 10 size)
        string(STRIP "${size}" size)
        string(SUBSTRING "${header}" 58 2 end)
        if(NOT size MATCHES "^[0-9]+$" OR NOT end STREQUAL "`\n")
            message(FATAL_ERROR "${package}: no member header at byte ${offset}")
        endif()
        math(EXPR mode_at "${offset} + 40")
        execute_process(
            COMMAND sh -c [[printf '100644  ' | dd of="$1" bs=1 seek="$2" conv=notrunc status=none]]
                    sh "${package}" "${mode_at}"
            RESULT_VARIABLE failed)
        if(failed)
            message(FATAL_ERROR "${package}: the mode of the member at byte ${offset} stays")
        endif()
        # Members start at even offsets.
        math(EXPR offset "${offset} + 60 + ${size} + ${size} % 2")
    endwhile()
endforeach()
