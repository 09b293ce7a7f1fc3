# The Debian package (scripts/package.sh): binaries, ticket layouts, the example settings file, the
# trusted EET authorities, the desktop and autostart entries of the tray application and the systemd
# unit of the headless service, with the maintainer scripts that create the service user and its
# folders.

# Packaging installs what is built already; it does not build every test first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(QUELMAR_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)

foreach(program IN ITEMS quelmar-server quelmar-term quelmar-cloud-sim)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION bin)
  endif()
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/layouts/BonTicket.fr3 ${CMAKE_SOURCE_DIR}/layouts/BonTicketBar.fr3
        DESTINATION share/quelmar/layouts)
install(FILES ${QUELMAR_PACKAGING_DIR}/Quelmar.ini DESTINATION share/quelmar)
# The public authorities of the EET answers; the server reads them here when its folder has no certs/.
install(FILES ${CMAKE_SOURCE_DIR}/certs/trusted_CA_pg.der ${CMAKE_SOURCE_DIR}/certs/trusted_CA_prod.der
              ${CMAKE_SOURCE_DIR}/certs/trusted_CA_prod_ROOT.der
        DESTINATION share/quelmar/certs)
install(FILES ${QUELMAR_PACKAGING_DIR}/Quelmar.ini DESTINATION share/doc/quelmar-server/examples)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION share/doc/quelmar-server)
install(PROGRAMS ${QUELMAR_PACKAGING_DIR}/quelmar-desktop DESTINATION lib/quelmar)
install(FILES ${QUELMAR_PACKAGING_DIR}/quelmar-server.desktop DESTINATION share/applications)
install(FILES ${QUELMAR_PACKAGING_DIR}/quelmar-server-autostart.desktop DESTINATION /etc/xdg/autostart
        RENAME quelmar-server.desktop)
install(FILES ${QUELMAR_PACKAGING_DIR}/quelmar-server.service DESTINATION lib/systemd/system)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_NAME quelmar-server)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quelmar")
set(CPACK_PACKAGE_CONTACT "Quelmar <podpora@quelmar.cz>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Local server of the Quelmar restaurant point-of-sale system")
set(CPACK_PACKAGE_DESCRIPTION
    "Waiter and bar terminals send it JSON commands over TCP and WebSocket. It keeps each
restaurant's data in SQLite, keeps in step with the Quelmar cloud, registers sales with EET and
prints kitchen tickets. Runs as a tray application or headless as a systemd service.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "passwd")
# Tickets are drawn with the system fonts.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${QUELMAR_PACKAGING_DIR}/postinst ${QUELMAR_PACKAGING_DIR}/prerm ${QUELMAR_PACKAGING_DIR}/postrm
    ${QUELMAR_PACKAGING_DIR}/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
