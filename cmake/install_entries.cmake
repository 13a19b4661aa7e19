# Run by `cmake --install`: writes the desktop menu entry and the D-Bus activation file for the
# program at <prefix>/bin/tavlo. CMAKE_INSTALL_PREFIX here is the prefix being installed to.

set(program "${CMAKE_INSTALL_PREFIX}/bin/tavlo")
set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
if(program MATCHES "[\r\n]")
  message(FATAL_ERROR "The install prefix \"${CMAKE_INSTALL_PREFIX}\" cannot hold a line break.")
endif()

# Desktop entry: the path in double quotes, with ", `, $ and \ escaped by a backslash, and every
# backslash doubled again because the value is itself an escaped string; % is doubled.
string(REPLACE "\\" "\\\\" quoted "${program}")
string(REPLACE "\"" "\\\"" quoted "${quoted}")
string(REPLACE "`" "\\`" quoted "${quoted}")
string(REPLACE "$" "\\$" quoted "${quoted}")
string(REPLACE "\\" "\\\\" quoted "${quoted}")
string(REPLACE "%" "%%" quoted "${quoted}")
set(TAVLO_EXEC "\"${quoted}\"")
configure_file("${CMAKE_CURRENT_LIST_DIR}/../desktop/tavlo.desktop.in"
               "${root}/share/applications/tavlo.desktop" @ONLY)
message(STATUS "Installing: ${root}/share/applications/tavlo.desktop")

# Bus activation file, the same text `tavlo -regserver` writes: the path in single quotes.
string(REPLACE "'" "'\\''" single "${program}")
file(WRITE "${root}/share/dbus-1/services/net.talquist.tavlo.service"
     "[D-BUS Service]\nName=net.talquist.tavlo\nExec='${single}' -automation\n")
message(STATUS "Installing: ${root}/share/dbus-1/services/net.talquist.tavlo.service")
