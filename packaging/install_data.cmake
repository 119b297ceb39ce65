# kestrix_install_data(<built> <destination>): installs the content database and its pictures
# that the data step built under <built> into <destination> of the installation prefix: the full
# public data (full/) when it was built, the bundled sample (sample/) otherwise or when
# KESTRIX_SAMPLE=1 is in the environment, as for the data step. Run by cmake --install and cpack.
function(kestrix_install_data built destination)
    set(data "${built}/full")
    if(NOT EXISTS "${data}/kestrix.dat" OR "$ENV{KESTRIX_SAMPLE}" STREQUAL "1")
        set(data "${built}/sample")
    endif()
    if(NOT EXISTS "${data}/kestrix.dat")
        message(WARNING "No content database was built, so none is installed: build the "
                        "kestrix_data target first (cmake --build BUILD --target kestrix_data).")
        return()
    endif()
    file(INSTALL "${data}/kestrix.dat" DESTINATION "${CMAKE_INSTALL_PREFIX}/${destination}"
         PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    # The hidden list of the figures the import wrote goes with the pictures.
    if(EXISTS "${data}/AIMIMAGES")
        file(INSTALL "${data}/AIMIMAGES" DESTINATION "${CMAKE_INSTALL_PREFIX}/${destination}"
             FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
             DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                   GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    endif()
endfunction()
