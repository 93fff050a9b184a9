# Run by CPack after `cmake --install` into its staging folder, before the
# .deb is packed: the manual page compressed, the documents, copyright and
# changelog under /usr/share/doc/trackkit, and every file's time the last
# commit's (SOURCE_DATE_EPOCH), so that the same commit gives the same bytes.
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
set(usr "${root}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(sources "${CPACK_TRACKKIT_SOURCE_DIR}")
set(doc "${usr}/share/doc/${CPACK_PACKAGE_NAME}")
if(NOT EXISTS "${usr}/bin/trackcli")
  message(FATAL_ERROR "DebianLayout: no ${usr}/bin/trackcli in CPack's staging folder")
endif()

if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND "${sources}/scripts/lib/source-date-epoch"
                  OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
  if(failed OR epoch STREQUAL "")
    message(FATAL_ERROR "DebianLayout: set SOURCE_DATE_EPOCH; ${sources} has no time to take")
  endif()
  set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
endif()
set(epoch "$ENV{SOURCE_DATE_EPOCH}")

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "DebianLayout: ${ARGN} failed: ${failed}")
  endif()
endfunction()

# What dh_strip also drops: the compilers' version strings.
run("${CPACK_TRACKKIT_STRIP}" --remove-section=.comment --remove-section=.note "${usr}/bin/trackcli")
# -n: no name or time in the gzip header.
run(gzip -9nf "${usr}/share/man/man1/trackcli.1")

file(MAKE_DIRECTORY "${doc}")
file(COPY "${sources}/README.md" DESTINATION "${doc}")
if(EXISTS "${sources}/NEWS.md")
  file(COPY "${sources}/NEWS.md" DESTINATION "${doc}")
endif()
file(COPY "${sources}/docs/debian/copyright" DESTINATION "${doc}")
# The libraries trackcli links, read from the binary being packed.
run("${sources}/scripts/lib/third-party-notice" linux "${usr}/bin/trackcli"
    "${doc}/THIRD-PARTY-NOTICES")

# A native package's changelog is changelog.gz. string(TIMESTAMP) follows
# SOURCE_DATE_EPOCH.
string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(changelog "${doc}/changelog")
file(WRITE "${changelog}"
  "${CPACK_PACKAGE_NAME} (${CPACK_PACKAGE_VERSION}) stable; urgency=medium\n\n"
  "  * Release ${CPACK_PACKAGE_VERSION}; NEWS.md says what changed.\n\n"
  " -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${date}\n")
run(gzip -9nf "${changelog}")

# Same modes and times whatever the umask and the clock of the build.
run(chmod -R u=rwX,go=rX "${root}")
run(find "${root}" -depth -exec touch --no-dereference --date=@${epoch} {} +)
