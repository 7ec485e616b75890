# `cmake --install <build> --prefix X`: the two host programs in X/bin, their
# manual pages in X/share/man/man1, and the README, the licence and the
# examples in X/share/doc/morak.  The DOS .COM programs are not installed.
include(GNUInstallDirs)

# GNUInstallDirs names the documentation folder after the project
# (morak_tools); the tools' folder is "morak", unless CMAKE_INSTALL_DOCDIR was
# given on the command line.
if("$CACHE{CMAKE_INSTALL_DOCDIR}" STREQUAL "")
  set(CMAKE_INSTALL_DOCDIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/morak")
endif()

install(TARGETS morakcvt morakinf RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${CMAKE_SOURCE_DIR}/man/morakcvt.1 ${CMAKE_SOURCE_DIR}/man/morakinf.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Looked for when installing, not when configuring: a LICENSE added later is
# installed without a new configure.
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} OPTIONAL)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
