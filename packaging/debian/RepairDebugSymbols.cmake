# CPack's step after the packages are built: the -dbgsym package repaired
# (see repair-dbgsym.sh).
foreach(file IN LISTS CPACK_PACKAGE_FILES)
  if(file MATCHES "\\.ddeb$")
    execute_process(COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/repair-dbgsym.sh ${file} ${CPACK_PACKAGE_NAME}
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
