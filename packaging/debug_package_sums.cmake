# Run by cpack after the packages are made (CPACK_POST_BUILD_SCRIPTS). CPack writes the md5sums of
# the debug symbol packages (.ddeb) with the paths of its staging folder
# (/…/_CPack_Packages/Linux/DEB/kestrix-7.37-Linux/reader-dbgsym/usr/lib/debug/…) instead of the
# paths in the package (usr/lib/debug/…), so dpkg --verify and debsums would miss every file, and
# the package would change with the build folder. This writes those lists with the package's paths
# and packs the .ddeb again, dated by SOURCE_DATE_EPOCH when it is set.
find_program(AR ar REQUIRED)
find_program(TAR tar REQUIRED)
find_program(GZIP gzip REQUIRED)
set(date 0)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(date $ENV{SOURCE_DATE_EPOCH})
endif()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
    if(NOT package MATCHES "\\.ddeb$")
        continue()
    endif()
    set(work ${package}.members)
    file(REMOVE_RECURSE ${work})
    file(MAKE_DIRECTORY ${work}/control)
    execute_process(COMMAND ${AR} x ${package} --output ${work} COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND ${TAR} -xzf ${work}/control.tar.gz -C ${work}/control
                    COMMAND_ERROR_IS_FATAL ANY)
    file(READ ${work}/control/md5sums sums)
    string(REGEX REPLACE "  /[^\n]*/_CPack_Packages/[^/\n]+/DEB/[^/\n]+/[^/\n]+/" "  " sums
                         "${sums}")
    file(WRITE ${work}/control/md5sums "${sums}")
    execute_process(COMMAND ${TAR} --format=gnu --owner=0 --group=0 --numeric-owner
                            --mtime=@${date} -cf ${work}/control.tar -C ${work}/control
                            ./md5sums ./control
                    COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND ${GZIP} -9 -n -f ${work}/control.tar COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE ${package})
    # D: members without times or owners, so the same files make the same package.
    execute_process(COMMAND ${AR} rcD ${package} ${work}/debian-binary ${work}/control.tar.gz
                            ${work}/data.tar.gz
                    COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE ${work})
endforeach()
