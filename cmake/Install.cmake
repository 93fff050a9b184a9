# What `cmake --install` puts under the prefix: trackcli with its manual page,
# bash completion and the schema of its --json documents, where the system's
# own tools keep theirs. The Windows builds are shipped as zip files by
# scripts/package instead.
if(WIN32)
  return()
endif()

include(GNUInstallDirs)
install(TARGETS trackcli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/man/trackcli.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# bash-completion loads a command's file by the command's name, on first use.
install(FILES ${PROJECT_SOURCE_DIR}/docs/completion/trackcli.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME trackcli)
# The JSON Schema of the --json documents, for scripts to validate against.
install(FILES ${PROJECT_SOURCE_DIR}/docs/trackcli.schema.json DESTINATION ${CMAKE_INSTALL_DOCDIR})
