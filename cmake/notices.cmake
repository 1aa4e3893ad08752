# Writes OUTPUT: the copyright files of the Debian PACKAGES whose libraries the Linux program
# holds, each under its package's name. Run by cmake/libraries.cmake.
string(CONCAT text
  "The Linux program \"launcher\" holds parts of these libraries. Their copyright notices\n"
  "and licences follow, as Debian ships them (/usr/share/doc/PACKAGE/copyright).\n")
foreach(package IN LISTS PACKAGES)
  file(READ /usr/share/doc/${package}/copyright copyright)
  string(APPEND text "\n==== ${package} ====\n\n${copyright}")
endforeach()
file(WRITE ${OUTPUT} "${text}")
