# Man pages and package documents as Debian installs them: compressed with
# gzip -9n (no name or time inside, so every build gives the same bytes).
include(GNUInstallDirs)

# Compresses source (relative to the calling folder) into the calling folder's
# build tree whenever program is built; the result's path goes to out_var.
function(tarnwick_gzip program source out_var)
  get_filename_component(name ${source} NAME)
  get_filename_component(input ${source} ABSOLUTE)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${name}.gz)
  add_custom_command(
    OUTPUT ${output}
    COMMAND sh -c "gzip -9nc \"$1\" > \"$2\"" gzip ${input} ${output}
    DEPENDS ${input}
    VERBATIM)
  string(MAKE_C_IDENTIFIER "gzip_${CMAKE_CURRENT_SOURCE_DIR}_${name}" target)
  add_custom_target(${target} DEPENDS ${output})
  add_dependencies(${program} ${target})
  set(${out_var} ${output} PARENT_SCOPE)
endfunction()

# The section 1 man page of program, compressed.
function(tarnwick_install_man program page)
  tarnwick_gzip(${program} ${page} compressed)
  install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

# The copyright file and the changelog every package carries in its own
# /usr/share/doc folder; built with the package's program.
function(tarnwick_install_package_docs package program)
  tarnwick_gzip(${program} ${PROJECT_SOURCE_DIR}/cmake/debian/changelog changelog)
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright ${changelog}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package})
endfunction()
