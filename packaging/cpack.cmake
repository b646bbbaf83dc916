# The Debian package: `cpack -G DEB` in the build folder (scripts/package.sh).
# Its dependencies are the libraries the executable links, as dpkg-shlibdeps
# finds them.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR ${QUILLBOX_PRODUCT_NAME})
set(CPACK_PACKAGE_CONTACT "${QUILLBOX_PRODUCT_NAME} maintainers <maintainers@lumotranslate.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Translate selected text in any application with a shortcut")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Data the libraries do not pull in: Tesseract's English pack and its script
# detection (Translate Screen Area); more packs and speech-dispatcher are the user's choice.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "tesseract-ocr-eng, tesseract-ocr-osd")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "speech-dispatcher")
include(CPack)
