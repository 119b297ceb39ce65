# Configures the sources with -DKESTRIX_DISTRIBUTION=ON in BINARY_DIR, builds distribution_check
# there (the core libraries it links and nothing else) and runs it, expecting a distribution's
# behaviour from it.
# Arguments: SOURCE_DIR, BINARY_DIR, GENERATOR, UPDATE_SERVER (the reference server to ask).
foreach(argument SOURCE_DIR BINARY_DIR GENERATOR UPDATE_SERVER)
    if(NOT DEFINED ${argument})
        message(FATAL_ERROR "distribution_build.cmake needs -D${argument}=...")
    endif()
endforeach()

cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BINARY_DIR} -G ${GENERATOR}
    -DKESTRIX_DISTRIBUTION=ON -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O0 -g0"
    COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY_DIR} --target distribution_check
                        -j ${cores}
                COMMAND_ERROR_IS_FATAL ANY)

execute_process(COMMAND ${CMAKE_COMMAND} -E env KESTRIX_EXPECT_DISTRIBUTION=1
                        KESTRIX_TEST_UPDATE_SERVER=${UPDATE_SERVER} QT_QPA_PLATFORM=offscreen
                        ${BINARY_DIR}/tests/distribution/distribution_check
                COMMAND_ERROR_IS_FATAL ANY)
