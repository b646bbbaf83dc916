# The Debian package: `cpack -G DEB` in the build folder (scripts/package.sh).
# Its dependencies are the libraries the executable links, as dpkg-shlibdeps
# finds them. Its description is the summary and packaging/description.txt;
# the license is MIT (SPDX), stated in the Debian copyright file it installs.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR ${QUILLBOX_PRODUCT_NAME})
set(CPACK_PACKAGE_CONTACT "${QUILLBOX_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Translate selected text in any application with a shortcut")
set(CPACK_PACKAGE_DESCRIPTION_FILE ${CMAKE_SOURCE_DIR}/packaging/description.txt)
# CPack writes an apostrophe of the description as "&apos;".
file(READ ${CPACK_PACKAGE_DESCRIPTION_FILE} QB_DESCRIPTION)
if(QB_DESCRIPTION MATCHES "'")
  message(FATAL_ERROR "packaging/description.txt: no apostrophes, CPack would write them as &apos;")
endif()
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_RPM_PACKAGE_LICENSE MIT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Offline translation: Apertium and the pairs of a few common languages.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "apertium, apertium-eng-spa, apertium-eng-cat, apertium-fr-es, apertium-es-pt, apertium-spa-ita")
# Libraries loaded at their first use, so not found by dpkg-shlibdeps:
# Tesseract (with its English pack and its script detection, for Translate
# Screen Area) and espeak-ng (speech); more packs and speech-dispatcher are
# the user's choice.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libtesseract5, tesseract-ocr-eng, tesseract-ocr-osd, libespeak-ng1")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "speech-dispatcher")
include(CPack)
