# The Debian package of the three programs (cpack -G DEB, or the `package`
# presets): dependencies come from the binaries through dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME cinaro-tavrin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Tavrin and Cinaro developers")
set(CPACK_PACKAGE_CONTACT "The Tavrin and Cinaro developers <developers@cinaro-tavrin.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "FLI animation player, mirrored-box display toy and FLI toolkit")
# CPack puts the summary in front as the first line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "cinaro plays 320x200 FLI animations with 256 colours in a window, at the
speed stored in each file, over and over. tavrin draws mirrored rectangle
outlines that sweep through generated colour ramps, steered by keys and
confirmed by short tones. flitool inspects and checks FLI and FLC files,
exports their frames as PNG or GIF, makes new ones from images, converts
between the two formats and measures the decoder.")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# The package puts the files where the build said they go (the package
# preset sets /usr), so that the paths in the manual pages hold.
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
