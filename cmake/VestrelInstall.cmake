# SPDX-License-Identifier: GPL-3.0-or-later
# The installed layout: the programs live in VESTREL_INSTALL_PROGRAMDIR (the
# administrator derives its default mail tree from its own directory), each
# with a relative link in the ordinary bin directory.
set(VESTREL_INSTALL_PROGRAMDIR "lib/vestrel/bin" CACHE STRING
    "Directory of the installed programs, relative to the prefix")

# Installs the program target into the program directory and a link to it in bin.
function(vestrel_install_program target)
  install(TARGETS ${target} RUNTIME DESTINATION ${VESTREL_INSTALL_PROGRAMDIR})
  set(name ${target})
  file(RELATIVE_PATH to_programs /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${VESTREL_INSTALL_PROGRAMDIR})
  install(CODE "
    set(bindir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(MAKE_DIRECTORY \"\${bindir}\")
    message(STATUS \"Installing: \${bindir}/${name} -> ${to_programs}/${name}\")
    file(CREATE_LINK \"${to_programs}/${name}\" \"\${bindir}/${name}\" SYMBOLIC)
  ")
endfunction()
