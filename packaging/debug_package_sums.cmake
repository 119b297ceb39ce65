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

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${ARGN}: ${status}")
    endif()
endfunction()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
    if(NOT package MATCHES "\\.ddeb$")
        continue()
    endif()
    set(work ${package}.members)
    file(REMOVE_RECURSE ${work})
    file(MAKE_DIRECTORY ${work}/control)
    run(${AR} x ${package} --output ${work})
    run(${TAR} -xzf ${work}/control.tar.gz -C ${work}/control)
    file(READ ${work}/control/md5sums sums)
    string(REGEX REPLACE "  /[^\n]*/_CPack_Packages/[^/\n]+/DEB/[^/\n]+/[^/\n]+/" "  " sums
                         "${sums}")
    file(WRITE ${work}/control/md5sums "${sums}")
    run(${TAR} --format=gnu --owner=0 --group=0 --numeric-owner --mtime=@${date}
        -cf ${work}/control.tar -C ${work}/control ./md5sums ./control)
    run(${GZIP} -9 -n -f ${work}/control.tar)
    file(REMOVE ${package})
    # D: members without times or owners, so the same files make the same package.
    run(${AR} rcD ${package} ${work}/debian-binary ${work}/control.tar.gz ${work}/data.tar.gz)
    file(REMOVE_RECURSE ${work})
endforeach()
