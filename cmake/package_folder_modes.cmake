# Run by cpack once it has installed the package's files in its staging folder, before it packs
# them (CPACK_PRE_BUILD_SCRIPTS). The installation makes its folders with mkdir, whose mode the
# umask cuts even where 755 is asked for: under umask 077 /usr, /usr/bin and every other folder
# of the package would be 700, and a user could not reach the program. Each becomes 755.
file(GLOB_RECURSE folders LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
list(FILTER folders EXCLUDE REGEX "^$")
set(dirs "${CPACK_TEMPORARY_DIRECTORY}")
foreach(path IN LISTS folders)
    if(IS_DIRECTORY "${path}" AND NOT IS_SYMLINK "${path}")
        list(APPEND dirs "${path}")
    endif()
endforeach()
file(CHMOD ${dirs} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
     WORLD_READ WORLD_EXECUTE)
